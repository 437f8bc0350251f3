# The Ruby recipe: the sqlite3 gem, loading enabled only for the load. The
# gem hands the message over as bytes (ASCII-8BIT): force_encoding('UTF-8')
# makes it text. Usage: ruby ruby.rb LIBRARY
require 'sqlite3'

db = SQLite3::Database.new(':memory:')
db.enable_load_extension(true)
db.load_extension(ARGV[0].delete_suffix('.so'))
db.enable_load_extension(false)

answers = db.execute('SELECT regex(?, ?), regex(?, ?)', ['ÉTÉ', 'été', 'abc', 'x']).first
abort "answers: #{answers.inspect}" unless answers == [1, 0]

begin
  db.execute("SELECT regex('abc', '(')")
  abort 'a faulty pattern did not fail the statement'
rescue SQLite3::SQLException => e
  abort "encoding: #{e.message.encoding}" unless e.message.encoding == Encoding::BINARY
  message = e.message.dup.force_encoding('UTF-8')
  expected = 'regex error!! オフセット 1 で正規表現にエラーがあります: missing )'
  abort "message: #{message}" unless message == expected
end
