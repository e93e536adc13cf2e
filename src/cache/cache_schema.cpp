#include "cache/cache_schema.h"

namespace mail::cache {

// The word index holds the normalised text (host::search::normalize_search_text)
// of subject, people and body, kept beside each message so that the index is an
// external-content table the triggers keep in step: every insert, delete or
// change of that text updates the index in the same transaction, and a change
// of flags touches no index at all. The text is normalised by us, so the ascii
// tokenizer only splits on spaces; unicode61 would apply SQLite's own, older
// character tables and drop letters that the query still asks for.
// messages_unread covers the counts, so they never read the rows themselves.
const char* const kSchema = R"sql(
PRAGMA application_id = 1298940769;
PRAGMA user_version = 2;
CREATE TABLE mailboxes(
  id INTEGER PRIMARY KEY,
  name BLOB NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  delimiter TEXT NOT NULL,
  attributes TEXT NOT NULL,
  role TEXT NOT NULL,
  position INTEGER NOT NULL,
  uid_validity INTEGER NOT NULL DEFAULT 0,
  uid_next INTEGER NOT NULL DEFAULT 0,
  highest_modseq INTEGER NOT NULL DEFAULT 0);
CREATE TABLE messages(
  id INTEGER PRIMARY KEY,
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id),
  uid INTEGER NOT NULL,
  flags TEXT NOT NULL,
  seen INTEGER NOT NULL,
  modseq INTEGER NOT NULL,
  internal_date INTEGER NOT NULL,
  size INTEGER NOT NULL,
  subject TEXT NOT NULL,
  sender TEXT NOT NULL,
  recipients TEXT NOT NULL,
  cc TEXT NOT NULL,
  date INTEGER NOT NULL,
  message_id TEXT NOT NULL,
  in_reply_to TEXT NOT NULL,
  refs TEXT NOT NULL,
  snippet TEXT NOT NULL,
  has_attachments INTEGER NOT NULL,
  words_subject TEXT NOT NULL,
  words_people TEXT NOT NULL,
  words_body TEXT NOT NULL DEFAULT '',
  UNIQUE(mailbox_id, uid));
CREATE INDEX messages_newest ON messages(mailbox_id, internal_date DESC, uid DESC);
CREATE INDEX messages_unread ON messages(mailbox_id, seen);
CREATE TABLE bodies(
  message INTEGER PRIMARY KEY REFERENCES messages(id) ON DELETE CASCADE,
  raw BLOB NOT NULL);
CREATE VIRTUAL TABLE message_words USING fts5(
  words_subject, words_people, words_body, content='messages', content_rowid='id',
  tokenize='ascii');
CREATE TRIGGER message_words_insert AFTER INSERT ON messages BEGIN
  INSERT INTO message_words(rowid, words_subject, words_people, words_body)
  VALUES (new.id, new.words_subject, new.words_people, new.words_body);
END;
CREATE TRIGGER message_words_delete AFTER DELETE ON messages BEGIN
  INSERT INTO message_words(message_words, rowid, words_subject, words_people, words_body)
  VALUES ('delete', old.id, old.words_subject, old.words_people, old.words_body);
END;
CREATE TRIGGER message_words_update
AFTER UPDATE OF words_subject, words_people, words_body ON messages BEGIN
  INSERT INTO message_words(message_words, rowid, words_subject, words_people, words_body)
  VALUES ('delete', old.id, old.words_subject, old.words_people, old.words_body);
  INSERT INTO message_words(rowid, words_subject, words_people, words_body)
  VALUES (new.id, new.words_subject, new.words_people, new.words_body);
END;
CREATE TABLE mailbox_synced(
  mailbox INTEGER PRIMARY KEY REFERENCES mailboxes(id) ON DELETE CASCADE,
  synced_at INTEGER NOT NULL);
CREATE INDEX messages_by_message_id ON messages(message_id);
)sql";

// Version 2 added the two last statements of kSchema; nothing else changed.
const char* const kUpgradeFrom1 = R"sql(
CREATE TABLE mailbox_synced(
  mailbox INTEGER PRIMARY KEY REFERENCES mailboxes(id) ON DELETE CASCADE,
  synced_at INTEGER NOT NULL);
CREATE INDEX messages_by_message_id ON messages(message_id);
PRAGMA user_version = 2;
)sql";

static_assert(kApplicationId == 1298940769, "the schema's pragma spells the same id");
static_assert(kSchemaVersion == 2, "the schema's pragma spells the same version");

}  // namespace mail::cache
