/*
 * Edits a list of rich-text blocks through a caret and an optional anchor, with undo by
 * whole-document snapshots. An edit normally runs in three steps: begin_edit saves the state, the
 * blocks and caret are changed, and touched marks the affected layouts stale and raises the change
 * flags. Code throughout relies on there being at least one block and on the caret lying inside
 * the document. Deleting, splitting, joining and pasting move characters between blocks with
 * append_chars, so that their links stay right.
 */
#include "views/wysiwyg/rich_text_editor.h"

#include <algorithm>

namespace mail {

namespace {

// Undo keeps this many steps; a run of typing is one step.
constexpr std::size_t kUndoDepth = 200;

// Covers tab, CR and LF as well as DEL and the C1 range, so insert_text refuses text with line
// breaks.
bool is_control(char32_t c) {
    return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
}

}  // namespace

// An empty document is one empty paragraph, not zero blocks: end_position and the caret need a
// block to refer to.
RichTextEditor::RichTextEditor() : blocks_(1), layouts_(1) {}

// Only a focused editor clears the host's input-method client; an unfocused one leaves the current
// client alone.
RichTextEditor::~RichTextEditor() {
    if (focused()) host::InputMethodClient::set_focused(nullptr);
}

// Orders the two ends by block, then by index, since the caret may lie before the anchor: anchor
// {2, 1} and caret {0, 4} give {0, 4} to {2, 1}. Without an anchor both ends are the caret, so
// loops over the range still visit the caret's block.
std::pair<TextPosition, TextPosition> RichTextEditor::selection() const {
    if (!anchor_) return {caret_, caret_};
    return {std::min(*anchor_, caret_), std::max(*anchor_, caret_)};
}

TextPosition RichTextEditor::end_position() const {
    return {blocks_.size() - 1, blocks_.back().chars.size()};
}

// Must run before the change, since it saves the blocks as they are. Typing straight after typing
// adds no snapshot, so "abc" typed in one go is undone at once; other edits and caret moves end
// the run. Redo steps are dropped either way, as they no longer follow from the new text.
void RichTextEditor::begin_edit(bool typing) {
    if (!(typing && last_edit_typing_ && !undo_.empty())) {
        undo_.push_back({blocks_, caret_, anchor_});
        if (undo_.size() > kUndoDepth) undo_.erase(undo_.begin());
    }
    redo_.clear();
    last_edit_typing_ = typing;
}

// Entries before from_block stay laid out. When block 2 of 5 is split, the cache shrinks to 2
// entries and grows to 6, so entries 2 to 5 start out invalid. If the number of blocks is
// unchanged, only the one entry is marked, and a caller that changes several blocks calls this for
// each.
void RichTextEditor::touched(std::size_t from_block, bool structure_changed) {
    changed_ = true;
    follow_caret_ = true;
    if (structure_changed || layouts_.size() != blocks_.size()) {
        // Blocks came or went: the entries from here on no longer match.
        layouts_.resize(std::min(layouts_.size(), from_block));
        layouts_.resize(blocks_.size());
    } else if (from_block < layouts_.size()) {
        layouts_[from_block].valid = false;
    }
    host::InputMethodClient::notify();
}

// Positions past the end are clamped, the block first because the index limit depends on it. When
// extending without an anchor, the old caret becomes the anchor, so this has to happen before
// caret_ is overwritten.
void RichTextEditor::set_caret(TextPosition position, bool extend) {
    position.block = std::min(position.block, blocks_.size() - 1);
    position.index = std::min(position.index, blocks_[position.block].chars.size());
    if (extend && !anchor_) anchor_ = caret_;
    if (!extend) anchor_.reset();
    // Input-method text does not follow the caret into another block: it is dropped, and the block
    // it was in is marked for a new layout.
    if (caret_.block != position.block && !preedit_.isEmpty()) {
        if (caret_.block < layouts_.size()) layouts_[caret_.block].valid = false;
        preedit_.clear();
    }
    caret_ = position;
    last_edit_typing_ = false;
    changed_ = true;
    follow_caret_ = true;
    host::InputMethodClient::notify();
}

// The snapshot comes before the erase, so replacing a selection by typing is one undo step. The
// block is looked up after the erase, which may have moved the caret to an earlier block. The new
// character takes the pending marks but no link, even in the middle of one.
void RichTextEditor::insert_char(char32_t ch) {
    begin_edit(true);
    erase_selection();
    RichBlock& block = blocks_[caret_.block];
    RichChar cell{ch, pending_[0], pending_[1], pending_[2], -1};
    block.chars.insert(block.chars.begin() + std::ptrdiff_t(caret_.index), cell);
    ++caret_.index;
    touched(caret_.block);
}

void RichTextEditor::insert_text(const QString& text) {
    const auto scalars = text.toUcs4();
    if (scalars.isEmpty()) return;
    // All characters are checked before the first is inserted, so one control character rejects
    // the whole text and leaves the document as it was.
    for (char32_t c : scalars)
        if (is_control(c)) return;
    for (char32_t c : scalars)
        insert_char(c);
}

// The undoable form of erase_selection. With nothing selected it adds no undo step, but still
// clears an anchor that equals the caret.
bool RichTextEditor::delete_selection() {
    if (!has_selection()) {
        anchor_.reset();
        return false;
    }
    begin_edit();
    return erase_selection();
}

bool RichTextEditor::erase_selection() {
    if (!has_selection()) {
        anchor_.reset();
        return false;
    }
    const auto [start, end] = selection();
    RichBlock& first = blocks_[start.block];
    if (start.block == end.block) {
        first.chars.erase(first.chars.begin() + std::ptrdiff_t(start.index),
                          first.chars.begin() + std::ptrdiff_t(end.index));
        caret_ = start;
        anchor_.reset();
        touched(start.block);
        return true;
    }
    // Joins the rest of the last block to what is left of the first, which keeps its kind. For a
    // selection from {1, 2} to {3, 1}, block 1 keeps 2 characters and gains block 3 from index 1
    // on; then blocks 2 and 3 go.
    first.chars.resize(start.index);
    const RichBlock last = blocks_[end.block];
    append_chars(first, last, end.index, last.chars.size());
    blocks_.erase(blocks_.begin() + std::ptrdiff_t(start.block) + 1,
                  blocks_.begin() + std::ptrdiff_t(end.block) + 1);
    caret_ = start;
    anchor_.reset();
    touched(start.block, true);
    return true;
}

// Only the sign of direction counts, and crossing a block boundary is a step of its own. At either
// end of the document the position stays, but set_caret still runs, so a move without extend drops
// the selection.
void RichTextEditor::move_caret(int direction, bool extend) {
    TextPosition next = caret_;
    if (direction < 0) {
        if (next.index > 0) {
            --next.index;
        } else if (next.block > 0) {
            --next.block;
            next.index = blocks_[next.block].chars.size();
        }
    } else if (direction > 0) {
        if (next.index < blocks_[next.block].chars.size()) {
            ++next.index;
        } else if (next.block + 1 < blocks_.size()) {
            ++next.block;
            next.index = 0;
        }
    }
    set_caret(next, extend);
}

// In an empty document both ends are equal, so has_selection stays false.
void RichTextEditor::select_all() {
    anchor_ = TextPosition{0, 0};
    caret_ = end_position();
    last_edit_typing_ = false;
    changed_ = true;
}

// Without a selection this only flips the mark for the next typed character and adds no undo step.
// With one, a first pass looks for a character lacking the mark: if one exists, all get it,
// otherwise all lose it. A half-bold word thus turns bold first and plain on the second call.
void RichTextEditor::toggle_mark(int mark) {
    if (mark < 0 || mark > 2) return;
    if (!has_selection()) {
        pending_[std::size_t(mark)] = !pending_[std::size_t(mark)];
        changed_ = true;
        return;
    }
    auto has = [mark](const RichChar& c) {
        return mark == 0 ? c.bold : mark == 1 ? c.italic : c.underline;
    };
    const auto [start, end] = selection();
    bool all = true;
    for (std::size_t b = start.block; b <= end.block && all; ++b) {
        const auto& chars = blocks_[b].chars;
        const std::size_t from = b == start.block ? start.index : 0;
        const std::size_t to = b == end.block ? end.index : chars.size();
        for (std::size_t i = from; i < to && all; ++i)
            all = has(chars[i]);
    }
    begin_edit();
    for (std::size_t b = start.block; b <= end.block; ++b) {
        auto& chars = blocks_[b].chars;
        const std::size_t from = b == start.block ? start.index : 0;
        const std::size_t to = b == end.block ? end.index : chars.size();
        for (std::size_t i = from; i < to; ++i) {
            bool& flag = mark == 0   ? chars[i].bold
                         : mark == 1 ? chars[i].italic
                                     : chars[i].underline;
            flag = !all;
        }
        touched(b);
    }
}

// Applies to whole blocks, even those only partly selected. If all of them already have the kind
// they return to paragraphs. Heading levels count in that comparison, so asking for level 2 on a
// level 1 heading changes the level.
void RichTextEditor::set_block_kind(BlockKind kind) {
    const auto [start, end] = selection();
    bool all = true;
    for (std::size_t b = start.block; b <= end.block; ++b)
        all = all && blocks_[b].kind == kind;
    begin_edit();
    for (std::size_t b = start.block; b <= end.block; ++b) {
        blocks_[b].kind = all ? BlockKind::paragraph() : kind;
        touched(b);
    }
}

void RichTextEditor::insert_link(const QString& text) {
    const QString url = text.trimmed();
    if (url.isEmpty()) return;
    begin_edit();
    // With nothing selected, the URL itself is inserted as the text and then selected, so the loop
    // below links it like any other selection. Both belong to the undo step begun above.
    if (!has_selection()) {
        const TextPosition start = caret_;
        RichBlock& block = blocks_[caret_.block];
        std::size_t at = caret_.index;
        for (char32_t c : url.toUcs4())
            block.chars.insert(block.chars.begin() + std::ptrdiff_t(at++), RichChar{c});
        anchor_ = start;
        caret_ = {start.block, at};
    }
    const auto [start, end] = selection();
    for (std::size_t b = start.block; b <= end.block; ++b) {
        RichBlock& block = blocks_[b];
        // Link indices are local to a block, so the URL is added to the list of each selected
        // block. Characters already linked are pointed at the new entry.
        block.links.push_back(url);
        const int index = int(block.links.size() - 1);
        const std::size_t from = b == start.block ? start.index : 0;
        const std::size_t to = b == end.block ? end.index : block.chars.size();
        for (std::size_t i = from; i < to; ++i) {
            block.chars[i].link = index;
            block.chars[i].underline = true;
        }
        touched(b);
    }
    last_edit_typing_ = false;
}

void RichTextEditor::split_block() {
    begin_edit();
    erase_selection();
    RichBlock& block = blocks_[caret_.block];
    const BlockType type = block.kind.type;
    // This also applies to an item that the erase above has just emptied.
    if (block.chars.empty() && (type == BlockType::Bullet || type == BlockType::Numbered)) {
        block.kind = BlockKind::paragraph();  // Enter on an empty item leaves the list
        touched(caret_.block);
        return;
    }
    // Lists continue with another item of the same type; after a heading or a quote comes a
    // paragraph, which also takes any text to the right of the caret.
    RichBlock next;
    next.kind = type == BlockType::Bullet || type == BlockType::Numbered ? BlockKind::of(type)
                                                                         : BlockKind::paragraph();
    // The tail is copied before the resize cuts it off. The insert below may move the blocks in
    // memory, so `block` must not be used after it.
    append_chars(next, block, caret_.index, block.chars.size());
    block.chars.resize(caret_.index);
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(caret_.block) + 1, std::move(next));
    const std::size_t at = caret_.block;
    caret_ = {at + 1, 0};
    pending_ = {false, false, false};
    touched(at, true);
}

void RichTextEditor::backspace() {
    if (has_selection()) {
        delete_selection();
        return;
    }
    anchor_.reset();
    // Removes one character or, at the start of a block, joins it to the previous one, which keeps
    // its kind. Joining "ab" and "cd" leaves the caret at index 2, between them. At the very start
    // neither branch runs, so no undo step is added.
    if (caret_.index > 0) {
        begin_edit();
        RichBlock& block = blocks_[caret_.block];
        block.chars.erase(block.chars.begin() + std::ptrdiff_t(caret_.index) - 1);
        --caret_.index;
        touched(caret_.block);
    } else if (caret_.block > 0) {
        begin_edit();
        const std::size_t previous = caret_.block - 1;
        const std::size_t joined_at = blocks_[previous].chars.size();
        const RichBlock moved = blocks_[caret_.block];
        append_chars(blocks_[previous], moved, 0, moved.chars.size());
        blocks_.erase(blocks_.begin() + std::ptrdiff_t(caret_.block));
        caret_ = {previous, joined_at};
        touched(previous, true);
    }
}

// Selects the next character and deletes that selection. At the end of a block the selection spans
// the boundary, so erase_selection joins the two blocks.
void RichTextEditor::delete_forward() {
    if (!has_selection()) {
        if (caret_ == end_position()) return;
        anchor_ = caret_;
        move_caret(1, true);
    }
    delete_selection();
}

// Takes no snapshot itself, so begin_edit has to come first if the insertion is to be undone as a
// step.
void RichTextEditor::insert_blocks(std::vector<RichBlock> fragment) {
    if (fragment.empty()) return;
    erase_selection();
    const std::size_t at = caret_.block;
    RichBlock& target = blocks_[at];
    // Pasted into an empty block, the first block keeps its own kind (a heading).
    if (target.chars.empty()) target.kind = fragment.front().kind;
    // The text after the caret is set aside and put back behind the inserted text. Inserting "X"
    // between "ab" and "cd" gives "abXcd" with the caret at 3; inserting blocks "X" and "Y" gives
    // "abX" and "Ycd" with the caret after "Y".
    RichBlock tail;
    tail.kind = target.kind;
    append_chars(tail, target, caret_.index, target.chars.size());
    target.chars.resize(caret_.index);
    append_chars(target, fragment.front(), 0, fragment.front().chars.size());
    if (fragment.size() == 1) {
        caret_.index = target.chars.size();
        append_chars(target, tail, 0, tail.chars.size());
        touched(at);
        return;
    }
    // The first block's characters are already in the target, so only the others become new
    // blocks. The caret index is measured before the tail is added, which leaves the caret in
    // front of the tail.
    fragment.erase(fragment.begin());
    RichBlock& last = fragment.back();
    const std::size_t caret_index = last.chars.size();
    append_chars(last, tail, 0, tail.chars.size());
    const std::size_t added = fragment.size();
    blocks_.insert(blocks_.begin() + std::ptrdiff_t(at) + 1,
                   std::make_move_iterator(fragment.begin()),
                   std::make_move_iterator(fragment.end()));
    caret_ = {at + added, caret_index};
    touched(at, true);
}

// Each part gets its own link list, holding just the URLs its characters use. Without a selection
// the result is one empty block of the caret's kind.
std::vector<RichBlock> RichTextEditor::selected_blocks() const {
    std::vector<RichBlock> out;
    const auto [start, end] = selection();
    for (std::size_t b = start.block; b <= end.block; ++b) {
        RichBlock part;
        part.kind = blocks_[b].kind;
        const std::size_t from = b == start.block ? start.index : 0;
        const std::size_t to = b == end.block ? end.index : blocks_[b].chars.size();
        append_chars(part, blocks_[b], from, to);
        out.push_back(std::move(part));
    }
    return out;
}

// The current state goes to the redo stack before the saved one replaces it. Any block may differ
// afterwards, so all layouts are discarded, and the next typed character starts a new undo step.
void RichTextEditor::undo() {
    if (undo_.empty()) return;
    redo_.push_back({blocks_, caret_, anchor_});
    Snapshot s = std::move(undo_.back());
    undo_.pop_back();
    blocks_ = std::move(s.blocks);
    caret_ = s.caret;
    anchor_ = s.anchor;
    last_edit_typing_ = false;
    touched(0, true);
}

void RichTextEditor::redo() {
    if (redo_.empty()) return;
    // Pushed directly, because begin_edit would clear the redo steps still waiting.
    undo_.push_back({blocks_, caret_, anchor_});
    Snapshot s = std::move(redo_.back());
    redo_.pop_back();
    blocks_ = std::move(s.blocks);
    caret_ = s.caret;
    anchor_ = s.anchor;
    last_edit_typing_ = false;
    touched(0, true);
}

// With a selection, a mark is reported only if every selected character has it, the same test
// toggle_mark uses to choose between setting and clearing.
RichTextEditor::Marks RichTextEditor::active_marks() const {
    if (!has_selection()) return pending_;
    Marks all{true, true, true};
    const auto [start, end] = selection();
    for (std::size_t b = start.block; b <= end.block; ++b) {
        const auto& chars = blocks_[b].chars;
        const std::size_t from = b == start.block ? start.index : 0;
        const std::size_t to = b == end.block ? end.index : chars.size();
        for (std::size_t i = from; i < to; ++i) {
            all[0] = all[0] && chars[i].bold;
            all[1] = all[1] && chars[i].italic;
            all[2] = all[2] && chars[i].underline;
        }
    }
    return all;
}

// Looks at the caret's block alone, even when the selection covers blocks of other kinds.
BlockKind RichTextEditor::current_kind() const {
    return blocks_[caret_.block].kind;
}

// Spaces count as text; empty blocks do not, whatever their kind.
bool RichTextEditor::has_text() const {
    return std::any_of(blocks_.begin(), blocks_.end(),
                       [](const RichBlock& b) { return !b.chars.empty(); });
}

// Starts a new document: both history stacks are emptied, so undo cannot bring back the earlier
// text. Empty text still yields one block, which end_position needs.
void RichTextEditor::set_plain_text(const QString& text) {
    blocks_ = blocks_from_plain_text(text);
    caret_ = end_position();
    anchor_.reset();
    preedit_.clear();
    undo_.clear();
    redo_.clear();
    last_edit_typing_ = false;
    scroll_ = 0;
    touched(0, true);
}

}  // namespace mail
