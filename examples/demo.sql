.mode box
.print '-- Titles that begin with the word "the", in any letter case:'
SELECT title FROM books WHERE regex(title, '^the\b');

.print "-- Letter case is ignored beyond ASCII too: 'é' finds both 'É' and 'é':"
SELECT title FROM books WHERE regex(title, 'é');

.print '-- ISBNs of one publisher group (a constant pattern, compiled once for the whole table):'
SELECT title, isbn FROM books WHERE regex(isbn, '^978-0-1[49]-');

.print '-- $ also matches before a final line end of any kind (here CR LF):'
SELECT title, regex(notes, 'volumes$') AS ends_with_volumes FROM books WHERE notes LIKE 'two%';

.print '-- A NULL or empty subject answers 0, never NULL:'
SELECT regex(NULL, 'a') AS null_subject, regex('', 'a') AS empty_subject;

.print '-- A faulty pattern fails the statement:'
SELECT title FROM books WHERE regex(title, 'war (and');
