-- A small library catalogue for trying regex() by hand.
CREATE TABLE books (
  id     INTEGER PRIMARY KEY,
  title  TEXT NOT NULL,
  author TEXT,
  isbn   TEXT,
  notes  TEXT
);
INSERT INTO books (title, author, isbn, notes) VALUES
  ('The Hobbit', 'J. R. R. Tolkien', '978-0-261-10221-7', 'first edition' || char(10) || 'signed'),
  ('The Name of the Rose', 'Umberto Eco', '978-0-15-144647-6', 'translated from Italian'),
  ('Theory of Games and Economic Behavior', 'John von Neumann', NULL, NULL),
  ('War and Peace', 'Leo Tolstoy', '978-0-19-923276-5', 'two volumes' || char(13) || char(10)),
  ('ÉMILE, OU DE L''ÉDUCATION', 'Jean-Jacques Rousseau', NULL, 'French'),
  ('Les Misérables', 'Victor Hugo', '978-0-14-044430-8', 'abridged'),
  ('Straße der Ölsardinen', 'John Steinbeck', NULL, 'German translation of Cannery Row'),
  ('東京物語', '小津安二郎', NULL, 'screenplay'),
  ('the art of computer programming', 'Donald Knuth', '978-0-201-89683-1', 'volume 1'),
  ('Gödel, Escher, Bach', 'Douglas Hofstadter', '978-0-465-02656-2', 'Pulitzer Prize');
