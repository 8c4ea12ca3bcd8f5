// The library's XML document: the document text plus an index that records
// where each element's parts lie in it. Reading cuts names, attributes and
// texts out of the text on demand; editing splices the text and moves the
// recorded positions, so the text is always the serialised document. The
// index is rebuilt only by loading.
//
// A node record holds five character positions into the text (the "<" of
// the start tag, the ">" ending it, the "<" of the end tag, the ">" ending
// that, and the first position after the element) and the indexes of its
// parent, first child and next sibling. Record 0 is the root: all zero but
// its first child, the top element. An element written "<x/>" has contentEnd
// = startTagEnd - 1 (its "/") and endTagEnd = startTagEnd. Records of removed
// elements stay (their positions become -1) until the next load.
//
// A cursor (current element, current child of it) drives navigation and
// editing; element handles and iterators do the same on an element of their
// own. One thread at a time; no lock.
#pragma once

#include "platform/sys/types.h"
#include "wisp/container/sac_map.h"
#include "wisp/container/sac_vector.h"
#include "wisp/string/basic_string.h"

namespace Wisp {

class Allocator;

// An integer in decimal, for the attribute setters that take one.
struct XmlDecimal {
  explicit XmlDecimal(i32 value);
  char text[16];
};

class XmlDocument {
 public:
  struct Node {
    i32 i32_Start;
    i32 i32_StartTagEnd;
    i32 i32_ContentEnd;
    i32 i32_EndTagEnd;
    i32 i32_End;
    i32 i32_Parent;
    i32 i32_FirstChild;
    i32 i32_NextSibling;
  };

  // A token of the text: first and last character (inclusive), the position
  // after it, and whether it was written in double quotes (the quotes are
  // not part of it).
  struct Token {
    i32 i32_First = 0;
    i32 i32_Last = -1;
    i32 i32_Next = 0;
    bool b_Quoted = false;
  };

  // Walk over a chain of siblings: the current node, how many steps remain
  // and the node last stepped over.
  struct NodeWalk {
    i32 i32_Current = 0;
    i32 i32_Remaining = 0;
    i32 i32_Last = 0;
  };

  // Parsing refuses elements nested deeper than this (the parser recurses
  // once per level).
  static constexpr i32 kMaxDepth = 256;

  explicit XmlDocument(const char* text = nullptr, Allocator* heap = nullptr);
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Resets the cursor, depth and index; with a text, copies it and parses
  // its first top-level element: true when one was found and parsed whole.
  // Without text or on a parse failure the document is left empty (no
  // text), false.
  bool Load(const char* text);
  bool Load(const char* bytes, u32 count);

  // Cursor navigation.
  // `current` := the next sibling of `current` named `name` (from the first
  // top-level element when `current` is 0; a null or empty name matches any
  // element); `child` := 0. False (nothing moved) when there is none.
  bool FindNext(const char* name);
  // `child` := the next child of `current` after `child` (from the first
  // child when `child` is 0) named `name`; when `current` is 0 it first
  // becomes the first top-level element.
  bool FindChild(const char* name);
  // Steps into `child` (the first child when `child` is 0): it becomes
  // `current`, `child` := 0, depth + 1. False when there is no child.
  bool IntoChild();

  // Name of attribute n (0-based) of `current`; empty when it has fewer.
  WispBasicString GetAttributeName(u32 n);
  bool AddAttribute(const char* name, const char* value) { return AddAttributeTo(mi32_Current, name, value); }
  bool AddAttribute(const char* name, i32 value) { return AddAttribute(name, XmlDecimal(value).text); }
  bool AddChildAttribute(const char* name, const char* value) { return AddAttributeTo(mi32_Child, name, value); }
  bool AddChildAttribute(const char* name, i32 value) { return AddChildAttribute(name, XmlDecimal(value).text); }
  bool SetAttribute(const char* name, const char* value) { return SetAttributeOf(mi32_Current, name, value); }
  bool SetAttribute(const char* name, i32 value) { return SetAttribute(name, XmlDecimal(value).text); }
  bool SetChildAttribute(const char* name, const char* value) { return SetAttributeOf(mi32_Child, name, value); }
  bool SetChildAttribute(const char* name, i32 value) { return SetChildAttribute(name, XmlDecimal(value).text); }

  // Editing through the cursor (see each operation for what the cursor
  // points at afterwards). A null or empty text writes "<name/>".
  bool InsertAfterCurrent(const char* name, const char* text);
  bool AppendChild(const char* name, const char* text);
  bool InsertChildBefore(const char* name, const char* text);
  // Parses the fragment and inserts its element as a child of `current`
  // after the last child (before `child`); it becomes `child`. False when
  // the fragment holds no element or does not parse.
  bool AppendMarkup(const char* xml);
  bool InsertMarkupBefore(const char* xml);
  // Removes the element (and its text); the index moves to its previous
  // sibling (0 when it was the first).
  bool RemoveCurrent();
  bool RemoveChild();
  // Inserts the XML declaration after `current` in its parent (before the
  // top element when `current` is 0) and makes it `current`; true when it
  // got index 1 (the document was empty).
  bool AddDeclaration();
  // One line per record 1..nodeCount-1 with its name, positions, a check of
  // the characters at the positions and its links.
  WispBasicString Dump();

  // Element queries and edits by index (the handles below use them).
  WispBasicString GetName(i32 index) const;
  WispBasicString GetAttribute(i32 index, const char* name) const;
  WispBasicString GetText(i32 index) const;
  bool SetText(i32 index, const char* text);
  bool AddAttributeTo(i32 index, const char* name, const char* value);
  bool SetAttributeOf(i32 index, const char* name, const char* value);

  // Text operations.
  // Advances the position until the character there equals `c` or the text
  // ends; true when the position is still inside the text.
  bool FindChar(i32* position, char c) const;
  // The next token from the token's resume position (see the class
  // comment); true when text remains after the token.
  bool NextToken(Token* token) const;
  // Iterating a chain of siblings: false when there is no current node or
  // no step remains; else last := current, current := its next sibling,
  // remaining - 1.
  bool NextNode(NodeWalk* walk) const;
  // The current node's start and end-tag end; false without current node.
  bool CurrentSpan(const NodeWalk& walk, i32* first, i32* second) const;
  // Adds delta to the positions of the node (all but its start), the
  // closing positions of its ancestors and every position of the nodes that
  // follow it in document order.
  void ShiftOffsets(i32 index, i32 delta);

  // The text with every character of "<&>" (and in attribute mode also
  // apostrophe and double quote) replaced by its entity.
  static WispBasicString Escape(const char* text, bool attribute);
  // The characters [first, last] of `text` with the five entities replaced;
  // an ampersand that starts no known entity is copied.
  static WispBasicString Unescape(const char* text, i32 first, i32 last);

  const WispBasicString& Text() const { return m_Text; }
  const Node& GetNode(i32 index) const { return m_Nodes[static_cast<u32>(index)]; }
  i32 NodeCount() const { return mi32_NodeCount; }
  i32 Current() const { return mi32_Current; }
  i32 Child() const { return mi32_Child; }
  i32 Depth() const { return mi32_Depth; }
  void SetCurrent(i32 index) { mi32_Current = index; }
  void SetChild(i32 index) { mi32_Child = index; }

 private:
  enum class Parse { kElement, kNone, kFailed };

  char At(i32 pos) const {
    return pos >= 0 && static_cast<u32>(pos) < m_Text.Length() ? m_Text[static_cast<u32>(pos)] : '\0';
  }
  i32 TextLength() const { return static_cast<i32>(m_Text.Length()); }
  bool IsWhitespace(char c) const;
  bool IsDelimiter(char c) const;
  bool TokenIs(const Token& token, const char* text) const;
  bool TokenEquals(const Token& token, const WispBasicString& text) const;
  i32 NextLess(i32 pos) const;
  bool IsLive(i32 index) const {
    return index > 0 && index < mi32_NodeCount && m_Nodes[static_cast<u32>(index)].i32_Start >= 0;
  }
  i32 NewNode();
  void Reset();

  // Parses one element of `parent` from `pos`; *stop receives the "<" at
  // which a "no element" result stopped (or -1 when the text ended).
  Parse ParseElement(i32 parent, i32 pos, i32 depth, i32* index, i32* stop);
  // Name token of the start tag at `start`.
  bool NameToken(i32 start, Token* name) const;
  // The quoted value token of attribute `name` (first one when empty) of the
  // element's start tag.
  bool FindAttribute(i32 index, const char* name, Token* value) const;
  bool NameMatches(i32 index, const char* name) const;

  // Replaces the text's [pos, pos + removed) with the bytes (positions are
  // moved by the caller, with ShiftAfter).
  bool Splice(i32 pos, i32 removed, const char* bytes, u32 count);
  // Moves the recorded positions behind `pos` by delta, leaving out `self`.
  void ShiftAfter(i32 pos, i32 delta, i32 self);
  // Inserts an element after `after` among the parent's children (first
  // when 0) and links its record(s) in; the new index, 0 on failure.
  i32 InsertElement(i32 parent, i32 after, const char* name, const char* text, bool declaration);
  i32 InsertFragment(i32 parent, i32 after, const char* xml);
  // Splices the element text in after `after` (first among the parent's
  // children when 0), opening a parent without content first; the element's
  // start, -1 when no memory is left.
  i32 PrepareInsert(i32 parent, i32 after, const WispBasicString& element);
  void Link(i32 parent, i32 after, i32 index);
  i32 LastChild(i32 parent) const;
  i32 PreviousSibling(i32 index) const;
  void MarkRemoved(i32 index);
  bool Remove(i32 index);

  Allocator* mp_Heap;
  WispBasicString m_Text;
  SacVector<Node> m_Nodes;
  SacMap<WispBasicString, i32> m_IdMap;
  i32 mi32_Current = 0;
  i32 mi32_Child = 0;
  i32 mi32_Depth = 0;
  i32 mi32_NodeCount = 1;
  WispBasicString m_Whitespace;
  WispBasicString m_Delimiters;
};

// An element of a document by index.
class XmlElement {
 public:
  XmlElement(XmlDocument* document, i32 index) : mp_Document(document), mi32_Index(index) {}
  WispBasicString GetName() const { return mp_Document->GetName(mi32_Index); }
  WispBasicString GetAttribute(const char* name) const { return mp_Document->GetAttribute(mi32_Index, name); }
  WispBasicString GetText() const { return mp_Document->GetText(mi32_Index); }
  bool SetText(const char* text) { return mp_Document->SetText(mi32_Index, text); }
  bool SetAttribute(const char* name, const char* value) {
    return mp_Document->SetAttributeOf(mi32_Index, name, value);
  }
  bool SetAttribute(const char* name, i32 value) { return SetAttribute(name, XmlDecimal(value).text); }
  bool AddAttribute(const char* name, const char* value) {
    return mp_Document->AddAttributeTo(mi32_Index, name, value);
  }
  bool AddAttribute(const char* name, i32 value) { return AddAttribute(name, XmlDecimal(value).text); }
  i32 Index() const { return mi32_Index; }

 private:
  XmlDocument* mp_Document;
  i32 mi32_Index;
};

// Steps through a document's records by index (document order for a loaded
// document; elements inserted later have higher indexes).
class XmlIterator {
 public:
  explicit XmlIterator(XmlDocument* document, i32 index = 0) : mp_Document(document), mi32_Index(index) {}
  // Nothing when the record has neither child nor next sibling; else index
  // + 1, depth + 1 when the new record's parent is the old one.
  bool Next();
  // Index - 1 (not below 0); depth - 1 when the new record has a child.
  bool Previous();
  bool NextSibling();
  // The nearest lower index with the same parent (none at index 0).
  bool PreviousSibling();
  // `child` := the next child of the element (after `child`) named `name`.
  bool FindChild(const char* name);
  XmlElement Element() const { return XmlElement(mp_Document, mi32_Index); }
  i32 Index() const { return mi32_Index; }
  i32 Child() const { return mi32_Child; }
  i32 Depth() const { return mi32_Depth; }

 private:
  XmlDocument* mp_Document;
  i32 mi32_Index;
  i32 mi32_Child = 0;
  i32 mi32_Depth = 0;
};

}  // namespace Wisp
