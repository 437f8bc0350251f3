# The Perl recipe: DBD::SQLite, loading enabled only for the load. DBI puts
# the method's name before the message and the script's line after it, and
# hands the message over as undecoded UTF-8 bytes, even with sqlite_unicode.
# The path is given without its suffix. Usage: perl perl.pl LIBRARY
use strict;
use warnings;
use utf8;
use DBI;
use Encode qw(decode_utf8);

my $db = DBI->connect('dbi:SQLite:dbname=:memory:', '', '',
  { RaiseError => 1, PrintError => 0, sqlite_unicode => 1 });
$db->sqlite_enable_load_extension(1);
$db->sqlite_load_extension($ARGV[0] =~ s/\.so$//r);
$db->sqlite_enable_load_extension(0);

my @answers = $db->selectrow_array('SELECT regex(?, ?), regex(?, ?)', undef, 'ÉTÉ', 'été', 'abc', 'x');
die "answers: @answers\n" unless "@answers" eq '1 0';

my $message = 'regex error!! オフセット 1 で正規表現にエラーがあります: missing )';
eval { $db->selectrow_array(q{SELECT regex('abc', '(')}) };
my $error = $@;
die "a faulty pattern did not fail the statement\n" unless $error;
die "the error is already characters: $error" if utf8::is_utf8($error);
my $expected = "DBD::SQLite::db selectrow_array failed: $message at " . __FILE__ . ' line ' . (__LINE__ - 4) . ".\n";
die "error: $error" unless decode_utf8($error) eq $expected;
die 'errstr: ' . $db->errstr . "\n" unless decode_utf8($db->errstr) eq $message;
