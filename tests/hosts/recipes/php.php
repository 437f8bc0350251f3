<?php
// The PHP recipe: SQLite3 loads only from the directory that the ini setting
// sqlite3.extension_dir names, by the file's full name there. A faulty
// pattern is a warning that names the method, and from a prepared
// statement's execute() adds "Unable to execute statement: "; with
// exceptions enabled it is an Exception with the library's message alone.
// Usage: php -d sqlite3.extension_dir=DIR php.php
function fail($what) {
    fwrite(STDERR, "$what\n");
    exit(1);
}

// Each warning becomes an exception here, so that its text can be compared.
set_error_handler(function ($level, $text) { throw new ErrorException($text, 0, $level); });
function warning_of($call) {
    try {
        $call();
    } catch (ErrorException $warning) {
        return $warning->getMessage();
    }
    fail('no warning');
}

$db = new SQLite3(':memory:');
$dir = ini_get('sqlite3.extension_dir');
$warning = warning_of(function () use ($db) { $db->loadExtension('regex'); });
if ($warning !== "SQLite3::loadExtension(): Unable to load extension at '$dir/regex'") {
    fail("without the suffix: $warning");
}
if ($db->loadExtension('regex.so') !== true) {
    fail('regex.so did not load');
}

$answers = $db->querySingle("SELECT regex('ÉTÉ', 'été') || regex('abc', 'x')");
if ($answers !== '10') {
    fail("answers: $answers");
}

$message = 'regex error!! オフセット 1 で正規表現にエラーがあります: missing )';
$warning = warning_of(function () use ($db) { $db->querySingle("SELECT regex('abc', '(')"); });
if ($warning !== "SQLite3::querySingle(): $message") {
    fail("querySingle's warning: $warning");
}
$statement = $db->prepare('SELECT regex(?, ?)');
$statement->bindValue(1, 'abc');
$statement->bindValue(2, '(');
$warning = warning_of(function () use ($statement) { $statement->execute(); });
if ($warning !== "SQLite3Stmt::execute(): Unable to execute statement: $message") {
    fail("execute's warning: $warning");
}

$db->enableExceptions(true);
try {
    $db->querySingle("SELECT regex('abc', '(')");
    fail('a faulty pattern threw nothing');
} catch (Exception $error) {
    if ($error->getMessage() !== $message) {
        fail('exception: ' . $error->getMessage());
    }
}
