#include "cache/cache_schema.h"

namespace mail::cache {

namespace {

// The word index holds the normalised text (host::search::normalize_search_text)
// of subject, people and body, kept beside each message so that the index is an
// external-content table the triggers keep in step: every insert, delete or
// change of that text updates the index in the same transaction, and a change
// of flags touches no index at all. The text is normalised by us, so the ascii
// tokenizer only splits on spaces; unicode61 would apply SQLite's own, older
// character tables and drop letters that the query still asks for.
// messages_unread covers the counts, so they never read the rows themselves.
// This is what the first version made.
const char* const kVersion1 = R"sql(
PRAGMA application_id = 1298940769;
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
)sql";

// Version 2: the time each mailbox last agreed with the server, and the index
// that finds a message's copies in other mailboxes by Message-ID.
const char* const kVersion2 = R"sql(
CREATE TABLE mailbox_synced(
  mailbox INTEGER PRIMARY KEY REFERENCES mailboxes(id) ON DELETE CASCADE,
  synced_at INTEGER NOT NULL);
CREATE INDEX messages_by_message_id ON messages(message_id);
)sql";

// Version 3: the tables that were made when first used, made once here instead
// (a version 2 file may hold them already, with what they keep), and moves
// into a mailbox still to be finished.
// pending_appends: sent messages not yet filed in the server's Sent mailbox.
// skipped_messages: messages a sync could not use, asked again a bounded
// number of times; a UIDVALIDITY other than the mailbox's names messages that
// are gone, so rows keep the one they were noted under.
// unfinished_moves: a message copied into another mailbox on a server without
// MOVE whose original could not be removed yet: the next try removes it
// instead of copying again, while the copy is still there.
const char* const kVersion3 = R"sql(
CREATE TABLE IF NOT EXISTS pending_appends(
  id INTEGER PRIMARY KEY,
  raw BLOB NOT NULL,
  flags TEXT NOT NULL,
  queued_at INTEGER NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  answers TEXT NOT NULL DEFAULT '',
  forwards TEXT NOT NULL DEFAULT '');
CREATE TABLE IF NOT EXISTS skipped_messages(
  mailbox_id INTEGER NOT NULL REFERENCES mailboxes(id) ON DELETE CASCADE,
  uid_validity INTEGER NOT NULL,
  uid INTEGER NOT NULL,
  tries INTEGER NOT NULL,
  PRIMARY KEY (mailbox_id, uid));
CREATE TABLE unfinished_moves(
  source BLOB NOT NULL,
  source_validity INTEGER NOT NULL,
  source_uid INTEGER NOT NULL,
  destination BLOB NOT NULL,
  destination_validity INTEGER NOT NULL,
  copy_uid INTEGER NOT NULL,
  PRIMARY KEY (source, source_uid));
)sql";

}  // namespace

const char* const kSchemaSteps[kSchemaVersion] = {kVersion1, kVersion2, kVersion3};

static_assert(kApplicationId == 1298940769, "the first step's pragma spells the same id");

}  // namespace mail::cache
