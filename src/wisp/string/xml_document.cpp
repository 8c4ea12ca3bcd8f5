/*
 * Keeps an XML document as its raw text plus a flat array of nodes that hold offsets into that
 * text, so names, attributes and text are cut from the string on demand. Load tokenises the text
 * and ParseElement fills the nodes recursively, linking them by index through parent, first child
 * and next sibling. An edit splices the text first and then shifts the offsets behind the change,
 * and the two must stay in step. Two cursors, the current element and its selected child, steer
 * navigation and most edits; XmlIterator keeps its own position over the same nodes.
 */
#include "wisp/string/xml_document.h"

#include <cstdio>
#include <cstring>

namespace Wisp {

namespace {

// Has no angle brackets because InsertElement puts "<" in front and ">" behind it, as it does for
// an element name.
constexpr const char* kDeclaration = "?xml version=\"1.0\" encoding=\"ISO-8859-1\"?";

struct Entity {
  char c;
  const char* name;  // after the '&'
  // Must equal the length of name, semicolon included: Unescape compares and skips by this count.
  i32 length;
};
// The order matters: Escape uses the first three entries for element text and all five for
// attribute values.
constexpr Entity kEntities[] = {
    {'<', "lt;", 3}, {'&', "amp;", 4}, {'>', "gt;", 3}, {'\'', "apos;", 5}, {'"', "quot;", 5}};

// Numbers the offsets as Field does, so both must list them in the same order.
i32 FieldValue(const XmlDocument::Node& node, int f) {
  const i32 values[5] = {node.i32_Start, node.i32_StartTagEnd, node.i32_ContentEnd, node.i32_EndTagEnd, node.i32_End};
  return values[f];
}

// Lets the shifting code loop over the five offsets. Callers rely on the numbering: 4 is the
// element's end, which ShiftAfter treats specially, and 2 to 4 are the offsets that move when
// something inside the element grows.
i32* Field(XmlDocument::Node& node, int f) {
  switch (f) {
    case 0: return &node.i32_Start;
    case 1: return &node.i32_StartTagEnd;
    case 2: return &node.i32_ContentEnd;
    case 3: return &node.i32_EndTagEnd;
    default: return &node.i32_End;
  }
}

}  // namespace

XmlDecimal::XmlDecimal(i32 value) { std::snprintf(text, sizeof(text), "%d", value); }

// A failed Load is not reported here, but it leaves a node count of 1, which is how InsertFragment
// recognises a bad fragment.
XmlDocument::XmlDocument(const char* text, Allocator* heap)
    : mp_Heap(heap),
      m_Text(heap),
      m_Nodes(heap),
      m_IdMap(heap),
      m_Whitespace(" \t\n\r", heap),
      m_Delimiters("<>=\\/?!", heap) {
  Load(text);
}

// Node 0 is a placeholder that acts as parent of the top-level elements. As it can never be a
// child or sibling itself, index 0 also means "none" in the links and in both cursors.
void XmlDocument::Reset() {
  m_Text.Release();
  m_Nodes.Clear();
  m_IdMap.Clear();
  m_Nodes.Reserve(50);
  m_Nodes.Append(Node{});
  mi32_Current = 0;
  mi32_Child = 0;
  mi32_Depth = 0;
  mi32_NodeCount = 1;
}

bool XmlDocument::Load(const char* text) {
  return Load(text, text != nullptr ? static_cast<u32>(std::strlen(text)) : 0u);
}

// Any failure ends in a fresh Reset, so a half-built tree is never left behind. The bytes must not
// point into this document's own text, since Reset releases that before the copy is made.
bool XmlDocument::Load(const char* bytes, u32 count) {
  Reset();
  // Offsets are signed 32-bit, hence the upper limit on count. The node count check catches a
  // placeholder that Reset could not append.
  if (bytes == nullptr || count == 0 || count > 0x7FFFFFFFu || !m_Text.AssignBytes(bytes, count) ||
      m_Nodes.Count() != 1) {
    Reset();
    return false;
  }
  i32 top = 0;
  i32 stop = -1;
  // One call parses one top-level element; text after its end tag is kept but gets no nodes. Text
  // without an element makes the load fail.
  if (ParseElement(0, 0, 1, &top, &stop) != Parse::kElement) {
    Reset();
    return false;
  }
  m_Nodes[0].i32_FirstChild = top;
  return true;
}

bool XmlDocument::IsWhitespace(char c) const {
  return c != '\0' && std::memchr(m_Whitespace.Data(), c, m_Whitespace.Length()) != nullptr;
}

bool XmlDocument::IsDelimiter(char c) const {
  return c != '\0' && std::memchr(m_Delimiters.Data(), c, m_Delimiters.Length()) != nullptr;
}

// A negative start counts as 0. When the character is absent, the position is left at the text
// length.
bool XmlDocument::FindChar(i32* position, char c) const {
  i32 p = *position < 0 ? 0 : *position;
  const i32 length = TextLength();
  while (p < length && m_Text[static_cast<u32>(p)] != c) ++p;
  *position = p;
  return p < length;
}

// Reads the next token from i32_Next: a quoted string without its quotes, a single delimiter, or a
// run of other characters. The result tells whether text remains after the token, not whether one
// was found, so callers test i32_First against the text length instead.
bool XmlDocument::NextToken(Token* token) const {
  const i32 length = TextLength();
  i32 p = token->i32_Next < 0 ? 0 : token->i32_Next;
  token->b_Quoted = false;
  while (p < length && IsWhitespace(m_Text[static_cast<u32>(p)])) ++p;
  if (p >= length) {
    token->i32_First = length;
    token->i32_Last = length - 1;
    token->i32_Next = length;
    return false;
  }
  const char c = m_Text[static_cast<u32>(p)];
  if (c == '"') {
    i32 q = p + 1;
    while (q < length && m_Text[static_cast<u32>(q)] != '"') ++q;
    // Without a closing quote the token runs to the end of the text and is not marked as quoted.
    // For an empty string "" i32_Last is one less than i32_First, so the usual length formula
    // gives 0.
    token->b_Quoted = q < length;
    token->i32_First = p + 1;
    token->i32_Last = q - 1;
    token->i32_Next = q < length ? q + 1 : length;
  } else if (IsDelimiter(c)) {
    token->i32_First = p;
    token->i32_Last = p;
    token->i32_Next = p + 1;
  } else {
    i32 e = p;
    while (e < length && !IsWhitespace(m_Text[static_cast<u32>(e)]) && !IsDelimiter(m_Text[static_cast<u32>(e)])) ++e;
    token->i32_First = p;
    token->i32_Last = e - 1;
    token->i32_Next = e;
  }
  return token->i32_Next < length;
}

// A quoted token never matches, so a ">" or "/" inside an attribute value is not mistaken for
// markup.
bool XmlDocument::TokenIs(const Token& token, const char* text) const {
  if (token.b_Quoted || token.i32_First >= TextLength()) return false;
  const i32 n = static_cast<i32>(std::strlen(text));
  return token.i32_Last - token.i32_First + 1 == n &&
         std::memcmp(m_Text.Data() + token.i32_First, text, static_cast<std::size_t>(n)) == 0;
}

// Unlike TokenIs this also accepts quoted tokens, and an empty text matches an empty quoted
// string.
bool XmlDocument::TokenEquals(const Token& token, const WispBasicString& text) const {
  const i32 n = static_cast<i32>(text.Length());
  return token.i32_First < TextLength() && token.i32_Last - token.i32_First + 1 == n &&
         (n == 0 || std::memcmp(m_Text.Data() + token.i32_First, text.Data(), static_cast<std::size_t>(n)) == 0);
}

i32 XmlDocument::NextLess(i32 pos) const {
  i32 p = pos;
  return FindChar(&p, '<') ? p : -1;
}

// Slots are appended and not reused after a removal, so an index keeps naming the same element
// until the next Reset. Returns -1 when the append fails.
i32 XmlDocument::NewNode() {
  if (!m_Nodes.Append(Node{-1, -1, -1, -1, -1, 0, 0, 0})) return -1;
  return mi32_NodeCount++;
}

// Finds the next element from pos and parses it with its descendants. kNone means there was none:
// stop then holds the "<" of an end tag, which the caller has to match, or -1 at the end of the
// text. For "<a><b/></a>" a becomes node 1 with offsets 0, 2, 7, 10, 11 and b node 2 with 3, 6, 5,
// 6, 7.
XmlDocument::Parse XmlDocument::ParseElement(i32 parent, i32 pos, i32 depth, i32* index, i32* stop) {
  const i32 length = TextLength();
  for (;;) {
    const i32 lt = NextLess(pos);
    if (lt < 0) {
      *stop = -1;
      return Parse::kNone;
    }
    Token t;
    t.i32_Next = lt + 1;
    NextToken(&t);
    if (t.i32_First >= length || t.b_Quoted) return Parse::kFailed;
    if (TokenIs(t, "/")) {
      *stop = lt;
      return Parse::kNone;
    }
    const bool instruction = TokenIs(t, "?");
    const bool declaration = TokenIs(t, "!");
    if (instruction || declaration) {
      // Skipped: a processing instruction up to its '>', a declaration only
      // once a "--" token made it a comment.
      bool comment = false;
      for (;;) {
        NextToken(&t);
        if (t.i32_First >= length) {
          *stop = -1;
          return Parse::kNone;
        }
        if (declaration && TokenIs(t, "--")) comment = true;
        if (TokenIs(t, ">") && (instruction || comment)) break;
      }
      // The search for the next "<" resumes at the closing ">" of the skipped part.
      pos = t.i32_First;
      continue;
    }
    if (t.i32_First == t.i32_Last && IsDelimiter(m_Text[static_cast<u32>(t.i32_First)])) return Parse::kFailed;
    const Token name = t;
    bool slash = false;
    for (;;) {
      NextToken(&t);
      if (t.i32_First >= length || TokenIs(t, "<")) return Parse::kFailed;
      if (TokenIs(t, ">")) break;
      // Overwritten by each token, so only a "/" directly before the ">" marks the element as
      // self-closed.
      slash = TokenIs(t, "/");
    }
    // Bounds the recursion, and with it the stack use, for deeply nested input.
    if (depth > kMaxDepth) return Parse::kFailed;
    const i32 gt = t.i32_First;
    // The node is created before its children are parsed, so a parent has a lower index than its
    // descendants and indices follow document order after a load.
    const i32 self = NewNode();
    if (self < 0) return Parse::kFailed;
    {
      Node& node = m_Nodes[static_cast<u32>(self)];
      node.i32_Start = lt;
      node.i32_StartTagEnd = gt;
      node.i32_Parent = parent;
    }
    i32 endTagEnd = gt;
    if (slash) {
      // Leaves i32_StartTagEnd equal to i32_ContentEnd + 1, which is how the rest of the class
      // recognises a self-closed element. With a separate end tag i32_ContentEnd lies behind
      // i32_StartTagEnd, so the two forms cannot be confused.
      m_Nodes[static_cast<u32>(self)].i32_ContentEnd = gt - 1;
    } else {
      i32 scan = gt + 1;
      i32 previous = 0;
      i32 contentEnd = -1;
      for (;;) {
        i32 child = 0;
        i32 childStop = -1;
        // Parsing a child appends nodes and may move the array, so this element is looked up by
        // index again afterwards instead of through a reference held across the call.
        const Parse r = ParseElement(self, scan, depth + 1, &child, &childStop);
        if (r == Parse::kFailed) return r;
        if (r == Parse::kNone) {
          if (childStop < 0) return Parse::kFailed;  // no end tag
          contentEnd = childStop;
          break;
        }
        if (previous == 0) {
          m_Nodes[static_cast<u32>(self)].i32_FirstChild = child;
        } else {
          m_Nodes[static_cast<u32>(previous)].i32_NextSibling = child;
        }
        previous = child;
        // Continues right behind the child's end tag; text between children is passed over by the
        // search for "<".
        scan = m_Nodes[static_cast<u32>(child)].i32_EndTagEnd + 1;
      }
      // The end tag: "<", "/", the same name, then tokens up to ">".
      Token e;
      e.i32_Next = contentEnd + 1;
      NextToken(&e);
      if (!TokenIs(e, "/")) return Parse::kFailed;
      NextToken(&e);
      // Compares lengths before bytes, so "</ab>" does not close "<a>". The match is
      // case-sensitive. At the end of the text the token has length 0, which differs from a real
      // name and fails here too.
      if (e.b_Quoted || e.i32_Last - e.i32_First != name.i32_Last - name.i32_First ||
          std::memcmp(m_Text.Data() + e.i32_First, m_Text.Data() + name.i32_First,
                      static_cast<std::size_t>(name.i32_Last - name.i32_First + 1)) != 0) {
        return Parse::kFailed;
      }
      do {
        NextToken(&e);
        if (e.i32_First >= length || TokenIs(e, "<")) return Parse::kFailed;
      } while (!TokenIs(e, ">"));
      endTagEnd = e.i32_First;
      m_Nodes[static_cast<u32>(self)].i32_ContentEnd = contentEnd;
    }
    Node& node = m_Nodes[static_cast<u32>(self)];
    node.i32_EndTagEnd = endTagEnd;
    // The element's end reaches to the next "<" or the end of the text, so a line break or other
    // text behind the end tag belongs to it and goes away with it in Remove.
    const i32 next = NextLess(endTagEnd + 1);
    node.i32_End = next >= 0 ? next : length;
    *index = self;
    return Parse::kElement;
  }
}

bool XmlDocument::NameToken(i32 start, Token* name) const {
  name->i32_Next = start + 1;
  NextToken(name);
  return name->i32_First < TextLength() && !name->b_Quoted;
}

// A null or empty name matches every element, which lets the Find methods step through siblings
// regardless of name.
bool XmlDocument::NameMatches(i32 index, const char* name) const {
  if (name == nullptr || name[0] == '\0') return true;
  Token t;
  return NameToken(m_Nodes[static_cast<u32>(index)].i32_Start, &t) && TokenIs(t, name);
}

WispBasicString XmlDocument::GetName(i32 index) const {
  Token t;
  if (!IsLive(index) || !NameToken(m_Nodes[static_cast<u32>(index)].i32_Start, &t)) return WispBasicString(mp_Heap);
  return m_Text.Substring(static_cast<u32>(t.i32_First), static_cast<u32>(t.i32_Last + 1));
}

// Returns the value token without its quotes. Tokens after the element name are counted from 0,
// and the value is expected two places behind the attribute name. In <a x="1" y="2"> the name y is
// token 3, "=" is 4 and the value is 5. An unquoted token in that place ends the search with
// false.
bool XmlDocument::FindAttribute(i32 index, const char* name, Token* value) const {
  if (!IsLive(index)) return false;
  Token t;
  if (!NameToken(m_Nodes[static_cast<u32>(index)].i32_Start, &t)) return false;
  // A null or empty name picks the first attribute.
  const bool any = name == nullptr || name[0] == '\0';
  i32 k = 0;
  i32 match = -1;
  for (;; ++k) {
    NextToken(&t);
    if (t.i32_First >= TextLength() || TokenIs(t, ">")) return false;
    if (match < 0) {
      const bool isName =
          !t.b_Quoted && !(t.i32_First == t.i32_Last && IsDelimiter(m_Text[static_cast<u32>(t.i32_First)]));
      if (isName && (any || TokenIs(t, name))) match = k;
    } else if (k == match + 2) {
      if (!t.b_Quoted) return false;
      *value = t;
      return true;
    }
  }
}

WispBasicString XmlDocument::GetAttribute(i32 index, const char* name) const {
  Token value;
  if (!FindAttribute(index, name, &value)) return WispBasicString(mp_Heap);
  return Unescape(m_Text.Data(), value.i32_First, value.i32_Last);
}

// Takes the zero-based n-th token of the current element's start tag that is neither quoted nor a
// delimiter, not counting the element name. Past the last one the result is empty.
WispBasicString XmlDocument::GetAttributeName(u32 n) {
  if (!IsLive(mi32_Current)) return WispBasicString(mp_Heap);
  Token t;
  if (!NameToken(m_Nodes[static_cast<u32>(mi32_Current)].i32_Start, &t)) return WispBasicString(mp_Heap);
  u32 seen = 0;
  for (;;) {
    NextToken(&t);
    if (t.i32_First >= TextLength() || TokenIs(t, ">")) return WispBasicString(mp_Heap);
    if (t.b_Quoted || (t.i32_First == t.i32_Last && IsDelimiter(m_Text[static_cast<u32>(t.i32_First)]))) continue;
    if (seen++ == n) return m_Text.Substring(static_cast<u32>(t.i32_First), static_cast<u32>(t.i32_Last + 1));
  }
}

WispBasicString XmlDocument::GetText(i32 index) const {
  if (!IsLive(index)) return WispBasicString(mp_Heap);
  const Node& node = m_Nodes[static_cast<u32>(index)];
  // Text is given only for an element without child elements; one with children or written
  // self-closed yields an empty string.
  if (node.i32_FirstChild != 0 || node.i32_StartTagEnd == node.i32_ContentEnd + 1) return WispBasicString(mp_Heap);
  return Unescape(m_Text.Data(), node.i32_StartTagEnd + 1, node.i32_ContentEnd - 1);
}

// Copies unchanged stretches in one piece and replaces special characters between them: "a<b" is
// appended as "a", "&", "lt;" and "b". Null gives an empty string.
WispBasicString XmlDocument::Escape(const char* text, bool attribute) {
  WispBasicString out;
  if (text == nullptr) return out;
  const std::size_t length = std::strlen(text);
  out.EnsureCapacity(static_cast<u32>(length + length / 10 + 7));
  const i32 entities = attribute ? 5 : 3;
  const char* run = text;
  for (const char* p = text; *p != '\0'; ++p) {
    for (i32 e = 0; e < entities; ++e) {
      if (*p != kEntities[e].c) continue;
      out.Append(run, static_cast<u32>(p - run));
      out.Append("&");
      out.Append(kEntities[e].name);
      run = p + 1;
      break;
    }
  }
  out.Append(run, static_cast<u32>(text + length - run));
  return out;
}

// Both bounds are inclusive, so an empty value arrives with last below first. An entity is
// replaced only if it fits in the range up to its semicolon; unknown ones stay as they are.
WispBasicString XmlDocument::Unescape(const char* text, i32 first, i32 last) {
  WispBasicString out;
  if (text == nullptr || last < first) return out;
  out.EnsureCapacity(static_cast<u32>(last - first + 1));
  i32 run = first;
  for (i32 p = first; p <= last; ++p) {
    if (text[p] != '&') continue;
    for (const Entity& e : kEntities) {
      if (p + e.length > last || std::memcmp(text + p + 1, e.name, static_cast<std::size_t>(e.length)) != 0) continue;
      out.Append(text + run, static_cast<u32>(p - run));
      out.Append(&e.c, 1);
      // Skips the whole entity so that its output is not decoded again: "&amp;lt;" becomes "&lt;"
      // and not "<".
      p += e.length;
      run = p + 1;
      break;
    }
  }
  out.Append(text + run, static_cast<u32>(last + 1 - run));
  return out;
}

// ---------------------------------------------------------------------------
// Editing

void XmlDocument::ShiftAfter(i32 pos, i32 delta, i32 self) {
  // A position past `pos` moves; one at `pos` moves too, except an element's
  // end: the element before the insertion point keeps ending there.
  for (i32 i = 1; i < mi32_NodeCount; ++i) {
    // Removed nodes hold -1 in their offsets and must keep it. The caller excludes self when it
    // sets that element's offsets by hand.
    if (i == self || !IsLive(i)) continue;
    for (int f = 0; f < 5; ++f) {
      i32* v = Field(m_Nodes[static_cast<u32>(i)], f);
      if (*v > pos || (*v == pos && f != 4)) *v += delta;
    }
  }
}

// Adjusts offsets for a start tag that changed by delta characters: the element keeps its start,
// elements starting later move as a whole, and ancestors move only their content end and what
// follows it. Siblings in front stay put.
void XmlDocument::ShiftOffsets(i32 index, i32 delta) {
  if (!IsLive(index)) return;
  const i32 start = m_Nodes[static_cast<u32>(index)].i32_Start;
  for (i32 i = 1; i < mi32_NodeCount; ++i) {
    if (!IsLive(i)) continue;
    Node& node = m_Nodes[static_cast<u32>(i)];
    if (i == index) {
      for (int f = 1; f < 5; ++f) *Field(node, f) += delta;
    } else if (node.i32_Start > start) {
      for (int f = 0; f < 5; ++f) *Field(node, f) += delta;
    }
  }
  // The guard, here as in the sibling walks, ends the loop after as many steps as there are nodes,
  // even if the links formed a ring.
  for (i32 a = m_Nodes[static_cast<u32>(index)].i32_Parent, guard = 0; a > 0 && guard < mi32_NodeCount; ++guard) {
    Node& node = m_Nodes[static_cast<u32>(a)];
    for (int f = 2; f < 5; ++f) *Field(node, f) += delta;
    a = node.i32_Parent;
  }
}

// Replaces removed characters at pos with count bytes. Node offsets are not touched, so the caller
// must shift them afterwards. The new text is built apart, and a failed allocation leaves the old
// one in place.
bool XmlDocument::Splice(i32 pos, i32 removed, const char* bytes, u32 count) {
  const u32 length = m_Text.Length();
  if (pos < 0 || removed < 0 || static_cast<u32>(pos) + static_cast<u32>(removed) > length) return false;
  WispBasicString text(mp_Heap);
  if (!text.EnsureCapacity(length - static_cast<u32>(removed) + count + 1)) return false;
  text.Append(m_Text.Data(), static_cast<u32>(pos));
  text.Append(bytes, count);
  text.Append(m_Text.Data() + pos + removed, length - static_cast<u32>(pos + removed));
  m_Text = text;
  return true;
}

i32 XmlDocument::LastChild(i32 parent) const {
  i32 last = 0;
  for (i32 c = m_Nodes[static_cast<u32>(parent)].i32_FirstChild, guard = 0; c != 0 && guard < mi32_NodeCount; ++guard) {
    last = c;
    c = m_Nodes[static_cast<u32>(c)].i32_NextSibling;
  }
  return last;
}

// Nodes have no back link, so this walks from the parent's first child. The result is 0 when the
// element comes first.
i32 XmlDocument::PreviousSibling(i32 index) const {
  const i32 parent = m_Nodes[static_cast<u32>(index)].i32_Parent;
  i32 previous = 0;
  for (i32 c = m_Nodes[static_cast<u32>(parent)].i32_FirstChild, guard = 0;
       c != 0 && c != index && guard < mi32_NodeCount; ++guard) {
    previous = c;
    c = m_Nodes[static_cast<u32>(c)].i32_NextSibling;
  }
  return previous;
}

// An after of 0 makes the element the parent's first child; otherwise it goes between after and
// the sibling that followed it.
void XmlDocument::Link(i32 parent, i32 after, i32 index) {
  Node& node = m_Nodes[static_cast<u32>(index)];
  node.i32_Parent = parent;
  i32* link = after != 0 ? &m_Nodes[static_cast<u32>(after)].i32_NextSibling
                         : &m_Nodes[static_cast<u32>(parent)].i32_FirstChild;
  node.i32_NextSibling = *link;
  *link = index;
}

// Makes room in the text and returns where the element now starts, or -1. It moves the existing
// offsets but neither creates nor links a node; the callers do that next.
i32 XmlDocument::PrepareInsert(i32 parent, i32 after, const WispBasicString& element) {
  const Node p = m_Nodes[static_cast<u32>(parent)];
  const u32 length = element.Length();
  if (parent != 0 && p.i32_StartTagEnd == p.i32_ContentEnd + 1) {
    // The parent has no content yet: its "/" becomes ">", a line break, the
    // element, and the parent's end tag (closed by the former ">").
    const WispBasicString name = GetName(parent);
    WispBasicString opened(">\r\n", mp_Heap);
    opened.Append(element);
    opened.Append("</");
    opened.Append(name);
    const i32 c = p.i32_ContentEnd;
    // With "<b/>" and a line break (6 characters) put into "<p/>", the "/" at 2 is replaced by 12
    // characters and delta is 11. The child starts at 5, the content ends at 11, the end tag at
    // 14, and the parent's end moves from 4 to 15.
    if (!Splice(c, 1, opened.Data(), opened.Length())) return -1;
    const i32 delta = static_cast<i32>(opened.Length()) - 1;
    // The parent is left out because its start tag end moves back by one, from the old ">" to the
    // place of the "/", which a uniform shift cannot express.
    ShiftAfter(c, delta, parent);
    Node& q = m_Nodes[static_cast<u32>(parent)];
    q.i32_StartTagEnd = c;
    q.i32_ContentEnd = c + 3 + static_cast<i32>(length);
    q.i32_EndTagEnd = q.i32_ContentEnd + static_cast<i32>(name.Length()) + 2;
    q.i32_End += delta;
    return c + 3;
  }
  i32 pos;
  if (after != 0) {
    // Inserting at the end of the preceding element puts the new one behind that element's
    // trailing line break. ShiftAfter leaves this end alone but moves a sibling or parent end tag
    // that begins at the same place.
    pos = m_Nodes[static_cast<u32>(after)].i32_End;
  } else if (p.i32_FirstChild != 0) {
    pos = m_Nodes[static_cast<u32>(p.i32_FirstChild)].i32_Start;
  } else {
    pos = p.i32_ContentEnd;
  }
  if (!Splice(pos, 0, element.Data(), length)) return -1;
  ShiftAfter(pos, static_cast<i32>(length), -1);
  return pos;
}

// Writes the markup, then derives the offsets from its lengths instead of parsing it again.
// Returns the new index, or 0 on failure. The text is escaped here, while the name is written as
// given.
i32 XmlDocument::InsertElement(i32 parent, i32 after, const char* name, const char* text, bool declaration) {
  if (name == nullptr || name[0] == '\0') return 0;
  const i32 nameLength = static_cast<i32>(std::strlen(name));
  WispBasicString element("<", mp_Heap);
  element.Append(name);
  const bool withText = !declaration && text != nullptr && text[0] != '\0';
  i32 escaped = 0;
  if (declaration) {
    element.Append(">\r\n");
  } else if (withText) {
    const WispBasicString body = Escape(text, false);
    escaped = static_cast<i32>(body.Length());
    element.Append(">");
    element.Append(body);
    element.Append("</");
    element.Append(name);
    element.Append(">\r\n");
  } else {
    element.Append("/>\r\n");
  }
  const i32 start = PrepareInsert(parent, after, element);
  if (start < 0) return 0;
  const i32 index = NewNode();
  if (index < 0) return 0;
  Node& node = m_Nodes[static_cast<u32>(index)];
  node.i32_Start = start;
  // For name "b" and text "x" at 0, "<b>x</b>" gives 2 for the start tag end, 4 for the content
  // end and 7 for the end tag end.
  if (withText) {
    node.i32_StartTagEnd = start + nameLength + 1;
    node.i32_ContentEnd = node.i32_StartTagEnd + 1 + escaped;
    node.i32_EndTagEnd = node.i32_ContentEnd + nameLength + 2;
  } else {
    // A declaration closes with ">" alone, as its "?" is part of the name, so one character less
    // is counted than for "/>". Its content end falls on that "?", and it is then handled like a
    // self-closed element.
    node.i32_StartTagEnd = start + nameLength + (declaration ? 1 : 2);
    node.i32_ContentEnd = node.i32_StartTagEnd - 1;
    node.i32_EndTagEnd = node.i32_StartTagEnd;
  }
  // Covers the ">" and the two characters of the line break that was written behind it.
  node.i32_End = node.i32_EndTagEnd + 3;
  Link(parent, after, index);
  return index;
}

// Parses the markup as a document of its own and moves its nodes over, so malformed input is
// refused before this document changes. Only the first top-level element is taken.
i32 XmlDocument::InsertFragment(i32 parent, i32 after, const char* xml) {
  XmlDocument fragment(xml, mp_Heap);
  if (fragment.NodeCount() < 2) return 0;
  const Node top = fragment.GetNode(1);
  WispBasicString element =
      fragment.Text().Substring(static_cast<u32>(top.i32_Start), static_cast<u32>(top.i32_EndTagEnd + 1));
  element.Append("\r\n");
  const i32 start = PrepareInsert(parent, after, element);
  if (start < 0) return 0;
  // Fragment node i becomes node base + i. With three nodes here, placeholder included, base is 2
  // and the fragment's nodes 1 and 2 become 3 and 4.
  const i32 base = mi32_NodeCount - 1;
  const i32 shift = start - top.i32_Start;
  for (i32 i = 1; i < fragment.NodeCount(); ++i) {
    const i32 index = NewNode();
    if (index < 0) return 0;
    Node node = fragment.GetNode(i);
    for (int f = 0; f < 5; ++f) *Field(node, f) += shift;
    // Links of 0 are not renumbered, since 0 means none; a parent of 0 marks the fragment's top
    // element, which gets the real parent.
    node.i32_Parent = node.i32_Parent != 0 ? node.i32_Parent + base : parent;
    node.i32_FirstChild = node.i32_FirstChild != 0 ? node.i32_FirstChild + base : 0;
    node.i32_NextSibling = node.i32_NextSibling != 0 ? node.i32_NextSibling + base : 0;
    m_Nodes[static_cast<u32>(index)] = node;
  }
  // The copied end still reflects what followed the element in the fragment, so it is set again to
  // fit the line break added here.
  m_Nodes[static_cast<u32>(base + 1)].i32_End = m_Nodes[static_cast<u32>(base + 1)].i32_EndTagEnd + 3;
  Link(parent, after, base + 1);
  return base + 1;
}

void XmlDocument::MarkRemoved(i32 index) {
  // The element and its descendants: an iterative walk over the subtree.
  SacVector<i32> pending(mp_Heap);
  pending.Append(index);
  while (!pending.IsEmpty()) {
    const i32 i = pending.Back();
    pending.PopBack();
    Node& node = m_Nodes[static_cast<u32>(i)];
    if (node.i32_Start < 0) continue;
    // Only the offsets are cleared. The child and sibling links stay, because the walk still needs
    // them to reach the rest of the subtree.
    for (int f = 0; f < 5; ++f) *Field(node, f) = -1;
    for (i32 c = node.i32_FirstChild; c != 0; c = m_Nodes[static_cast<u32>(c)].i32_NextSibling) pending.Append(c);
  }
}

bool XmlDocument::Remove(i32 index) {
  if (!IsLive(index)) return false;
  // A copy, since MarkRemoved overwrites the node's offsets before they are used to cut the text.
  const Node node = m_Nodes[static_cast<u32>(index)];
  const i32 previous = PreviousSibling(index);
  i32* link = previous != 0 ? &m_Nodes[static_cast<u32>(previous)].i32_NextSibling
                            : &m_Nodes[static_cast<u32>(node.i32_Parent)].i32_FirstChild;
  *link = node.i32_NextSibling;
  MarkRemoved(index);
  const i32 end = node.i32_End < TextLength() ? node.i32_End : TextLength();
  if (!Splice(node.i32_Start, end - node.i32_Start, "", 0)) return false;
  ShiftAfter(node.i32_Start, node.i32_Start - end, -1);
  return true;
}

bool XmlDocument::RemoveCurrent() {
  if (!IsLive(mi32_Current)) return false;
  // Looked up before Remove unlinks the element. When the cursor lands on a previous sibling,
  // FindNext goes on with the element that followed the removed one; 0 means the removed one was
  // first.
  const i32 previous = PreviousSibling(mi32_Current);
  if (!Remove(mi32_Current)) return false;
  mi32_Current = previous;
  mi32_Child = 0;
  return true;
}

bool XmlDocument::RemoveChild() {
  if (!IsLive(mi32_Child)) return false;
  const i32 previous = PreviousSibling(mi32_Child);
  if (!Remove(mi32_Child)) return false;
  mi32_Child = previous;
  return true;
}

bool XmlDocument::InsertAfterCurrent(const char* name, const char* text) {
  if (!IsLive(mi32_Current)) return false;
  const i32 index = InsertElement(m_Nodes[static_cast<u32>(mi32_Current)].i32_Parent, mi32_Current, name, text, false);
  if (index == 0) return false;
  mi32_Current = index;
  mi32_Child = 0;
  return true;
}

bool XmlDocument::AppendChild(const char* name, const char* text) {
  if (!IsLive(mi32_Current)) return false;
  // With a child selected the new element goes directly behind it, otherwise behind the last
  // child. As the new child becomes the selected one, repeated calls keep their order.
  const i32 after = mi32_Child != 0 ? mi32_Child : LastChild(mi32_Current);
  const i32 index = InsertElement(mi32_Current, after, name, text, false);
  if (index == 0) return false;
  mi32_Child = index;
  return true;
}

bool XmlDocument::InsertChildBefore(const char* name, const char* text) {
  if (!IsLive(mi32_Current)) return false;
  // Without a selected child the new element becomes the first one.
  const i32 after = mi32_Child != 0 ? PreviousSibling(mi32_Child) : 0;
  const i32 index = InsertElement(mi32_Current, after, name, text, false);
  if (index == 0) return false;
  mi32_Child = index;
  return true;
}

bool XmlDocument::AppendMarkup(const char* xml) {
  if (!IsLive(mi32_Current)) return false;
  // Goes behind the last child even when another child is selected, unlike AppendChild.
  const i32 after = LastChild(mi32_Current);
  const i32 index = InsertFragment(mi32_Current, after, xml);
  if (index == 0) return false;
  mi32_Child = index;
  return true;
}

bool XmlDocument::InsertMarkupBefore(const char* xml) {
  if (!IsLive(mi32_Current)) return false;
  const i32 after = mi32_Child != 0 ? PreviousSibling(mi32_Child) : 0;
  const i32 index = InsertFragment(mi32_Current, after, xml);
  if (index == 0) return false;
  mi32_Child = index;
  return true;
}

// True only if the declaration became the document's first node. Otherwise it can return false
// although the declaration was inserted and is now the current element. Load skips such
// instructions, so the node does not come back when the text is parsed again.
bool XmlDocument::AddDeclaration() {
  const i32 parent = mi32_Current != 0 ? m_Nodes[static_cast<u32>(mi32_Current)].i32_Parent : 0;
  const i32 index = InsertElement(parent, mi32_Current, kDeclaration, nullptr, true);
  if (index == 0) return false;
  mi32_Current = index;
  mi32_Child = 0;
  return index == 1;
}

bool XmlDocument::AddAttributeTo(i32 index, const char* name, const char* value) {
  if (!IsLive(index) || name == nullptr || name[0] == '\0') return false;
  const Node& node = m_Nodes[static_cast<u32>(index)];
  // Inserts before the "/" of a self-closed tag or else before the ">", so <a/> becomes <a
  // x="1"/>. An existing attribute of the same name is not looked for; SetAttributeOf does that.
  const i32 pos = node.i32_StartTagEnd == node.i32_ContentEnd + 1 ? node.i32_ContentEnd : node.i32_StartTagEnd;
  WispBasicString attribute(" ", mp_Heap);
  attribute.Append(name);
  attribute.Append("=\"");
  attribute.Append(Escape(value != nullptr ? value : "", true));
  attribute.Append("\"");
  if (!Splice(pos, 0, attribute.Data(), attribute.Length())) return false;
  ShiftAfter(pos, static_cast<i32>(attribute.Length()), -1);
  return true;
}

bool XmlDocument::SetAttributeOf(i32 index, const char* name, const char* value) {
  if (!IsLive(index) || name == nullptr || name[0] == '\0') return false;
  Token old;
  if (!FindAttribute(index, name, &old)) return AddAttributeTo(index, name, value);
  const WispBasicString escaped = Escape(value != nullptr ? value : "", true);
  // Counts the characters between the quotes, which stay in place. It is 0 for an empty value, and
  // the new value is then simply inserted.
  const i32 removed = old.i32_Last - old.i32_First + 1;
  if (!Splice(old.i32_First, removed, escaped.Data(), escaped.Length())) return false;
  ShiftAfter(old.i32_First, static_cast<i32>(escaped.Length()) - removed, -1);
  return true;
}

// Refuses an element with children, whose nodes would otherwise point into replaced text. Null is
// treated as empty text.
bool XmlDocument::SetText(i32 index, const char* text) {
  if (!IsLive(index) || m_Nodes[static_cast<u32>(index)].i32_FirstChild != 0) return false;
  const WispBasicString escaped = Escape(text != nullptr ? text : "", false);
  const Node node = m_Nodes[static_cast<u32>(index)];
  if (node.i32_StartTagEnd != node.i32_ContentEnd + 1) {
    const i32 a = node.i32_StartTagEnd + 1;
    const i32 removed = node.i32_ContentEnd - a;
    if (!Splice(a, removed, escaped.Data(), escaped.Length())) return false;
    // In "<x></x>" the content end lies exactly at a, and it must move with the inserted text;
    // ShiftAfter does move positions equal to the insertion point here.
    ShiftAfter(a, static_cast<i32>(escaped.Length()) - removed, -1);
    return true;
  }
  // Written "<x/>": the "/" becomes ">", the text and "</x" (closed by the
  // former ">").
  const WispBasicString name = GetName(index);
  WispBasicString opened(">", mp_Heap);
  opened.Append(escaped);
  opened.Append("</");
  opened.Append(name);
  const i32 c = node.i32_ContentEnd;
  // For "<x/>" and "hi" the "/" at 2 gives way to the six characters ">hi</x". The start tag then
  // ends at 2, the content at 5 and the end tag at 8, and the end moves from 4 to 9.
  if (!Splice(c, 1, opened.Data(), opened.Length())) return false;
  const i32 delta = static_cast<i32>(opened.Length()) - 1;
  ShiftAfter(c, delta, index);
  Node& q = m_Nodes[static_cast<u32>(index)];
  q.i32_StartTagEnd = c;
  q.i32_ContentEnd = c + 1 + static_cast<i32>(escaped.Length());
  q.i32_EndTagEnd = c + static_cast<i32>(opened.Length());
  q.i32_End += delta;
  return true;
}

// ---------------------------------------------------------------------------
// Navigation

bool XmlDocument::FindNext(const char* name) {
  i32 i = mi32_Current != 0 ? m_Nodes[static_cast<u32>(mi32_Current)].i32_NextSibling : m_Nodes[0].i32_FirstChild;
  for (i32 guard = 0; i != 0 && guard < mi32_NodeCount; ++guard) {
    if (NameMatches(i, name)) {
      mi32_Current = i;
      mi32_Child = 0;
      return true;
    }
    i = m_Nodes[static_cast<u32>(i)].i32_NextSibling;
  }
  return false;
}

bool XmlDocument::FindChild(const char* name) {
  // Without a current element the first top-level one is selected, and it stays selected even if
  // no child matches.
  if (mi32_Current == 0 && !FindNext(nullptr)) return false;
  i32 i = mi32_Child != 0 ? m_Nodes[static_cast<u32>(mi32_Child)].i32_NextSibling
                          : m_Nodes[static_cast<u32>(mi32_Current)].i32_FirstChild;
  for (i32 guard = 0; i != 0 && guard < mi32_NodeCount; ++guard) {
    if (NameMatches(i, name)) {
      mi32_Child = i;
      return true;
    }
    i = m_Nodes[static_cast<u32>(i)].i32_NextSibling;
  }
  return false;
}

// Makes the selected child current, or the first child if none is selected.
bool XmlDocument::IntoChild() {
  if (mi32_Child == 0 && IsLive(mi32_Current)) mi32_Child = m_Nodes[static_cast<u32>(mi32_Current)].i32_FirstChild;
  if (mi32_Child == 0) return false;
  mi32_Current = mi32_Child;
  mi32_Child = 0;
  ++mi32_Depth;
  return true;
}

// After a true result i32_Last is the node just visited and i32_Current its next sibling, which
// may be 0. i32_Remaining caps the number of steps.
bool XmlDocument::NextNode(NodeWalk* walk) const {
  if (walk->i32_Current <= 0 || walk->i32_Current >= mi32_NodeCount || walk->i32_Remaining <= 0) return false;
  walk->i32_Last = walk->i32_Current;
  walk->i32_Current = m_Nodes[static_cast<u32>(walk->i32_Current)].i32_NextSibling;
  --walk->i32_Remaining;
  return true;
}

// Gives the positions of the first "<" and the final ">", both inclusive, without the text that
// follows the element. For a removed node both are -1.
bool XmlDocument::CurrentSpan(const NodeWalk& walk, i32* first, i32* second) const {
  if (walk.i32_Current <= 0 || walk.i32_Current >= mi32_NodeCount) return false;
  *first = m_Nodes[static_cast<u32>(walk.i32_Current)].i32_Start;
  *second = m_Nodes[static_cast<u32>(walk.i32_Current)].i32_EndTagEnd;
  return true;
}

// Lists each node with the characters found at its five offsets, to show whether the offsets still
// match the text.
WispBasicString XmlDocument::Dump() {
  WispBasicString out(mp_Heap);
  const i32 length = TextLength();
  for (i32 i = 1; i < mi32_NodeCount; ++i) {
    const Node& node = m_Nodes[static_cast<u32>(i)];
    WispBasicString name(mp_Heap);
    char check[6] = "";
    if (node.i32_Start < 0 || node.i32_End > length) {
      name = "UNSAFE";
    } else {
      name = GetName(i);
      for (int f = 0; f < 5; ++f) {
        const i32 v = FieldValue(node, f);
        check[f] = v >= 0 && v < length ? m_Text[static_cast<u32>(v)] : '!';
      }
      check[5] = '\0';
      // A sound self-closed element reads "<>/>" and one with an end tag "<><>", followed by the
      // next "<" or, at the end of the text, "!". "<a/>" has offsets 0, 3, 2, 3, 4 and passes. A
      // declaration reads "<>?>" and so is shown with its characters.
      if ((check[4] == '<' || check[4] == '!') &&
          (std::memcmp(check, "<>/>", 4) == 0 || std::memcmp(check, "<><>", 4) == 0)) {
        std::memcpy(check, "valid", 6);
      }
    }
    WispBasicString line(mp_Heap);
    line.Format("Index %i %.32s\t%i %i %i %i %i [%s] p=%i n=%i c=%i\n", i, name.CStr(), node.i32_Start,
                node.i32_StartTagEnd, node.i32_ContentEnd, node.i32_EndTagEnd, node.i32_End, check, node.i32_Parent,
                node.i32_NextSibling, node.i32_FirstChild);
    out.Append(line);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Handles and iterators

bool XmlIterator::Next() {
  const XmlDocument::Node& node = mp_Document->GetNode(mi32_Index);
  if ((node.i32_FirstChild == 0 && node.i32_NextSibling == 0) || mi32_Index + 1 >= mp_Document->NodeCount())
    return false;
  const i32 old = mi32_Index++;
  if (mp_Document->GetNode(mi32_Index).i32_Parent == old) ++mi32_Depth;
  mi32_Child = 0;
  return true;
}

bool XmlIterator::Previous() {
  if (mi32_Index <= 0) return false;
  --mi32_Index;
  if (mp_Document->GetNode(mi32_Index).i32_FirstChild != 0) --mi32_Depth;
  mi32_Child = 0;
  return true;
}

bool XmlIterator::NextSibling() {
  const i32 next = mp_Document->GetNode(mi32_Index).i32_NextSibling;
  if (next == 0) return false;
  mi32_Index = next;
  mi32_Child = 0;
  return true;
}

bool XmlIterator::PreviousSibling() {
  if (mi32_Index <= 0) return false;
  const i32 parent = mp_Document->GetNode(mi32_Index).i32_Parent;
  // Searches lower indices for a live node with the same parent, so it relies on siblings being
  // numbered in document order, as ParseElement does.
  for (i32 i = mi32_Index - 1; i > 0; --i) {
    const XmlDocument::Node& node = mp_Document->GetNode(i);
    if (node.i32_Start >= 0 && node.i32_Parent == parent) {
      mi32_Index = i;
      mi32_Child = 0;
      return true;
    }
  }
  return false;
}

// Searches like XmlDocument::FindChild but moves only this iterator's child position, leaving the
// document's cursors alone.
bool XmlIterator::FindChild(const char* name) {
  i32 i = mi32_Child != 0 ? mp_Document->GetNode(mi32_Child).i32_NextSibling
                          : mp_Document->GetNode(mi32_Index).i32_FirstChild;
  for (i32 guard = 0; i != 0 && guard < mp_Document->NodeCount(); ++guard) {
    if (name == nullptr || name[0] == '\0' || mp_Document->GetName(i) == WispBasicString(name)) {
      mi32_Child = i;
      return true;
    }
    i = mp_Document->GetNode(i).i32_NextSibling;
  }
  return false;
}

}  // namespace Wisp
