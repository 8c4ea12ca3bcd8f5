// The XML document: loading, queries, edits that keep the index equal to what
// a reload of the edited text gives, escaping, and refusal of malformed text.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container_test_support.h"
#include "wisp/string/xml_document.h"

namespace {

using Wisp::WispBasicString;
using Wisp::XmlDocument;
using Wisp::XmlElement;
using Wisp::XmlIterator;

class WispXmlDocumentTest : public wisp_test::DefaultHeapTest {};

std::string Str(const WispBasicString& s) { return std::string(s.Data() != nullptr ? s.Data() : "", s.Length()); }
std::string DocText(const XmlDocument& d) { return Str(d.Text()); }

// Every attribute name of an element, in order, with its value.
std::vector<std::string> Attributes(XmlDocument& d, i32 index) {
  std::vector<std::string> out;
  const i32 saved = d.Current();
  d.SetCurrent(index);
  for (u32 n = 0;; ++n) {
    const std::string name = Str(d.GetAttributeName(n));
    if (name.empty()) break;
    out.push_back(name + "=" + Str(d.GetAttribute(index, name.c_str())));
  }
  d.SetCurrent(saved);
  return out;
}

// The subtrees at a and b hold the same elements at the same positions, with
// the same attributes and texts (record indexes may differ).
void ExpectSameTree(XmlDocument& a, i32 ia, XmlDocument& b, i32 ib) {
  const XmlDocument::Node& na = a.GetNode(ia);
  const XmlDocument::Node& nb = b.GetNode(ib);
  SCOPED_TRACE("element " + Str(a.GetName(ia)));
  EXPECT_EQ(Str(a.GetName(ia)), Str(b.GetName(ib)));
  EXPECT_EQ(na.i32_Start, nb.i32_Start);
  EXPECT_EQ(na.i32_StartTagEnd, nb.i32_StartTagEnd);
  EXPECT_EQ(na.i32_ContentEnd, nb.i32_ContentEnd);
  EXPECT_EQ(na.i32_EndTagEnd, nb.i32_EndTagEnd);
  EXPECT_EQ(Str(a.GetText(ia)), Str(b.GetText(ib)));
  EXPECT_EQ(Attributes(a, ia), Attributes(b, ib));
  i32 ca = na.i32_FirstChild;
  i32 cb = nb.i32_FirstChild;
  while (ca != 0 && cb != 0) {
    ASSERT_EQ(a.GetNode(ca).i32_Parent, ia);
    ExpectSameTree(a, ca, b, cb);
    ca = a.GetNode(ca).i32_NextSibling;
    cb = b.GetNode(cb).i32_NextSibling;
  }
  EXPECT_EQ(ca, 0);
  EXPECT_EQ(cb, 0);
}

// The edited document's index equals that of its text loaded afresh, and the
// dump finds every live record's characters where they belong.
void ExpectConsistent(XmlDocument& d) {
  XmlDocument reloaded(Str(d.Text()).c_str());
  ASSERT_GT(reloaded.NodeCount(), 1) << DocText(d);
  // The top-level chain of the edited document may begin with a declaration
  // that the parser skips: compare from the first element with an end tag or
  // without content that is not a declaration.
  i32 top = d.GetNode(0).i32_FirstChild;
  while (top != 0 && Str(d.GetName(top)) == "?") top = d.GetNode(top).i32_NextSibling;
  ExpectSameTree(d, top, reloaded, reloaded.GetNode(0).i32_FirstChild);
  const std::string dump = Str(d.Dump());
  for (i32 i = 1; i < d.NodeCount(); ++i) {
    if (d.GetNode(i).i32_Start < 0 || Str(d.GetName(i)) == "?") continue;
    const std::string prefix = "Index " + std::to_string(i) + " ";
    const std::size_t line = dump.find(prefix);
    ASSERT_NE(line, std::string::npos);
    EXPECT_NE(dump.find("[valid]", line), std::string::npos) << dump.substr(line, dump.find('\n', line) - line);
    EXPECT_LT(dump.find("[valid]", line), dump.find('\n', line)) << dump;
  }
}

TEST_F(WispXmlDocumentTest, LoadsDeclarationElementAttributeAndEmptyChild) {
  XmlDocument d("<?xml version=\"1.0\"?>\n<a x=\"1\">\n  <b/>\n</a>\n");
  ASSERT_EQ(d.NodeCount(), 3);
  EXPECT_EQ(Str(d.GetName(1)), "a");
  EXPECT_EQ(d.GetNode(1).i32_FirstChild, 2);
  EXPECT_EQ(d.GetNode(0).i32_FirstChild, 1);
  const XmlDocument::Node& b = d.GetNode(2);
  EXPECT_EQ(b.i32_StartTagEnd, b.i32_ContentEnd + 1);
  EXPECT_EQ(b.i32_EndTagEnd, b.i32_StartTagEnd);
  EXPECT_EQ(b.i32_Parent, 1);
  EXPECT_EQ(Str(XmlElement(&d, 1).GetAttribute("x")), "1");
  EXPECT_EQ(Str(XmlElement(&d, 1).GetAttribute("")), "1");  // first attribute
  EXPECT_EQ(Str(XmlElement(&d, 1).GetAttribute("X")), "");  // names are case-sensitive
  EXPECT_EQ(Str(d.Dump()),
            "Index 1 a\t22 30 39 42 44 [valid] p=0 n=0 c=2\n"
            "Index 2 b\t34 37 36 37 39 [valid] p=1 n=0 c=0\n");
}

TEST_F(WispXmlDocumentTest, SkipsCommentsAndInstructionsAndReadsTexts) {
  XmlDocument d("<!-- lead -- comment --><?pi x?><r><!-- inner --><t>a &amp;lt; b &x; &quot;</t><u></u></r>");
  ASSERT_EQ(d.NodeCount(), 4);
  EXPECT_EQ(Str(d.GetName(1)), "r");
  // One pass: "&amp;lt;" gives "&lt;"; an unknown entity is copied.
  EXPECT_EQ(Str(d.GetText(2)), "a &lt; b &x; \"");
  EXPECT_EQ(Str(d.GetText(3)), "");
  EXPECT_EQ(Str(d.GetText(1)), "");  // an element with children has no text
  // An entity cut off by the end of the range is copied as it stands.
  EXPECT_EQ(Str(XmlDocument::Unescape("x&amp", 0, 4)), "x&amp");
  EXPECT_EQ(Str(XmlDocument::Unescape("&apos;&gt;", 0, 9)), "'>");
}

TEST_F(WispXmlDocumentTest, TokensKeepQuotedSeparatorsAndSplitPunctuation) {
  XmlDocument d("<a x=\"1 > 2\"/>");
  ASSERT_EQ(d.NodeCount(), 2);
  struct Expected {
    std::string text;
    bool quoted;
  };
  const Expected expected[] = {{"a", false}, {"x", false}, {"=", false}, {"1 > 2", true}, {"/", false}, {">", false}};
  XmlDocument::Token t;
  t.i32_Next = 1;
  for (const Expected& e : expected) {
    const bool more = d.NextToken(&t);
    EXPECT_EQ(DocText(d).substr(static_cast<std::size_t>(t.i32_First),
                                static_cast<std::size_t>(t.i32_Last - t.i32_First + 1)),
              e.text);
    EXPECT_EQ(t.b_Quoted, e.quoted);
    EXPECT_EQ(more, e.text != ">");
  }
  i32 pos = 0;
  EXPECT_TRUE(d.FindChar(&pos, '/'));
  EXPECT_EQ(pos, 12);
  EXPECT_FALSE(d.FindChar(&pos, '#'));
  EXPECT_EQ(pos, 14);
}

TEST_F(WispXmlDocumentTest, SetTextOpensAnEmptyElementAndEscapesOnlyTextCharacters) {
  XmlDocument d("<a>\r\n<b/>\r\n<c/>\r\n</a>");
  ASSERT_EQ(d.NodeCount(), 4);
  ASSERT_TRUE(XmlElement(&d, 2).SetText("1 < 2 'q' \"w\" &"));
  EXPECT_EQ(DocText(d), "<a>\r\n<b>1 &lt; 2 'q' \"w\" &amp;</b>\r\n<c/>\r\n</a>");
  EXPECT_EQ(Str(d.GetText(2)), "1 < 2 'q' \"w\" &");
  ExpectConsistent(d);
  ASSERT_TRUE(XmlElement(&d, 2).SetText("x"));
  EXPECT_EQ(DocText(d), "<a>\r\n<b>x</b>\r\n<c/>\r\n</a>");
  ExpectConsistent(d);
  EXPECT_FALSE(XmlElement(&d, 1).SetText("no"));  // has children
  EXPECT_FALSE(XmlElement(&d, 0).SetText("no"));
}

TEST_F(WispXmlDocumentTest, AttributesEscapeQuotesAndReplaceOnlyTheValue) {
  XmlDocument d("<a><b/><c k=\"v\">t</c></a>");
  ASSERT_TRUE(d.FindNext("a"));
  ASSERT_TRUE(d.FindChild("b"));
  ASSERT_TRUE(d.AddChildAttribute("say", "it's \"x\" <&>"));
  EXPECT_EQ(DocText(d), "<a><b say=\"it&apos;s &quot;x&quot; &lt;&amp;&gt;\"/><c k=\"v\">t</c></a>");
  EXPECT_EQ(Str(XmlElement(&d, 2).GetAttribute("say")), "it's \"x\" <&>");
  ExpectConsistent(d);
  ASSERT_TRUE(d.FindChild("c"));
  ASSERT_TRUE(d.SetChildAttribute("k", "longer value"));
  ASSERT_TRUE(d.SetChildAttribute("n", -42));
  ASSERT_TRUE(d.AddAttribute("top", 7));
  EXPECT_EQ(DocText(d),
            "<a top=\"7\"><b say=\"it&apos;s &quot;x&quot; &lt;&amp;&gt;\"/><c k=\"longer value\" n=\"-42\">t</c></a>");
  EXPECT_EQ(Str(d.GetAttributeName(0)), "top");
  EXPECT_EQ(Str(d.GetAttributeName(1)), "");
  ExpectConsistent(d);
  // A value without quotes is not a value.
  XmlDocument bare("<a x=1/>");
  EXPECT_EQ(Str(bare.GetAttribute(1, "x")), "");
}

TEST_F(WispXmlDocumentTest, CursorEditsKeepTheIndexEqualToAReload) {
  XmlDocument d;
  ASSERT_TRUE(d.Load("<root/>"));
  ASSERT_TRUE(d.FindNext("root"));
  ASSERT_TRUE(d.AppendChild("first", "one & two"));  // opens <root/>
  EXPECT_EQ(DocText(d), "<root>\r\n<first>one &amp; two</first>\r\n</root>");
  ExpectConsistent(d);
  ASSERT_TRUE(d.AppendChild("second", nullptr));
  ExpectConsistent(d);
  d.SetChild(0);
  ASSERT_TRUE(d.InsertChildBefore("zeroth", "0"));
  ExpectConsistent(d);
  ASSERT_TRUE(d.AppendMarkup("<m a=\"1\"><n>deep</n><o/></m>"));
  ExpectConsistent(d);
  const i32 markup = d.Child();
  EXPECT_EQ(Str(d.GetName(markup)), "m");
  ASSERT_TRUE(d.FindChild("first") || (d.SetChild(0), d.FindChild("first")));
  ASSERT_TRUE(d.InsertMarkupBefore("<before/>"));
  ExpectConsistent(d);
  EXPECT_FALSE(d.InsertMarkupBefore("no element"));
  EXPECT_FALSE(d.AppendMarkup("<broken>"));
  // Into the markup's element, add under its empty child, then remove.
  d.SetChild(markup);
  ASSERT_TRUE(d.IntoChild());
  EXPECT_EQ(d.Depth(), 1);
  ASSERT_TRUE(d.FindChild("n"));
  ASSERT_TRUE(d.RemoveChild());
  EXPECT_EQ(d.Child(), 0);  // it was the first
  ExpectConsistent(d);
  ASSERT_TRUE(d.InsertAfterCurrent("after", "x"));
  ExpectConsistent(d);
  ASSERT_TRUE(d.RemoveCurrent());
  EXPECT_EQ(Str(d.GetName(d.Current())), "m");
  ExpectConsistent(d);
  EXPECT_EQ(DocText(d),
            "<root>\r\n<zeroth>0</zeroth>\r\n<before/>\r\n<first>one &amp; two</first>\r\n<second/>\r\n"
            "<m a=\"1\"><o/></m>\r\n</root>");
  // Removed records stay and show as unsafe.
  EXPECT_NE(Str(d.Dump()).find("UNSAFE"), std::string::npos);
}

TEST_F(WispXmlDocumentTest, DeclarationGoesFirstInAnEmptyDocument) {
  XmlDocument d;
  EXPECT_FALSE(d.AppendChild("x", nullptr));  // no current element
  ASSERT_TRUE(d.AddDeclaration());
  ASSERT_TRUE(d.InsertAfterCurrent("top", nullptr));
  EXPECT_EQ(DocText(d), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<top/>\r\n");
  XmlDocument reloaded(DocText(d).c_str());
  ASSERT_EQ(reloaded.NodeCount(), 2);
  EXPECT_EQ(Str(reloaded.GetName(1)), "top");
  // A loaded document's declaration is not index 1.
  d.SetCurrent(0);
  EXPECT_FALSE(reloaded.AddDeclaration());
  EXPECT_EQ(DocText(reloaded).rfind("<?xml", 0), 0u);
}

TEST_F(WispXmlDocumentTest, IteratorsStepThroughTheRecords) {
  XmlDocument d("<a><b><c/></b><d/><e/></a>");
  ASSERT_EQ(d.NodeCount(), 6);
  XmlIterator it(&d, 1);
  EXPECT_TRUE(it.Next());
  EXPECT_EQ(it.Index(), 2);
  EXPECT_EQ(it.Depth(), 1);
  EXPECT_TRUE(it.Next());
  EXPECT_EQ(it.Depth(), 2);
  EXPECT_FALSE(it.Next());  // c has neither child nor sibling
  EXPECT_TRUE(it.Previous());
  EXPECT_EQ(it.Index(), 2);
  EXPECT_EQ(it.Depth(), 1);  // b has a child
  EXPECT_TRUE(it.NextSibling());
  EXPECT_EQ(it.Index(), 4);
  EXPECT_TRUE(it.NextSibling());
  EXPECT_EQ(it.Index(), 5);
  EXPECT_FALSE(it.Next());  // e has neither child nor sibling
  EXPECT_TRUE(it.PreviousSibling());
  EXPECT_EQ(it.Index(), 4);
  EXPECT_TRUE(it.PreviousSibling());
  EXPECT_EQ(it.Index(), 2);
  EXPECT_FALSE(it.PreviousSibling());
  XmlIterator top(&d, 1);
  EXPECT_TRUE(top.FindChild("d"));
  EXPECT_EQ(top.Child(), 4);
  EXPECT_FALSE(top.FindChild("b"));  // only after the current child
  XmlDocument::NodeWalk walk{2, 2, 0};
  i32 first = 0;
  i32 second = 0;
  EXPECT_TRUE(d.NextNode(&walk));
  EXPECT_EQ(walk.i32_Last, 2);
  ASSERT_TRUE(d.CurrentSpan(walk, &first, &second));
  EXPECT_EQ(first, d.GetNode(4).i32_Start);
  EXPECT_EQ(second, d.GetNode(4).i32_EndTagEnd);
  EXPECT_TRUE(d.NextNode(&walk));
  EXPECT_FALSE(d.NextNode(&walk));  // no step remains
}

TEST_F(WispXmlDocumentTest, ShiftOffsetsMovesTheNodeFollowersAndAncestorEnds) {
  XmlDocument d("<a><b/><c/></a>");
  const XmlDocument::Node a = d.GetNode(1);
  const XmlDocument::Node b = d.GetNode(2);
  const XmlDocument::Node c = d.GetNode(3);
  d.ShiftOffsets(2, 5);
  EXPECT_EQ(d.GetNode(2).i32_Start, b.i32_Start);
  EXPECT_EQ(d.GetNode(2).i32_StartTagEnd, b.i32_StartTagEnd + 5);
  EXPECT_EQ(d.GetNode(3).i32_Start, c.i32_Start + 5);
  EXPECT_EQ(d.GetNode(1).i32_StartTagEnd, a.i32_StartTagEnd);
  EXPECT_EQ(d.GetNode(1).i32_ContentEnd, a.i32_ContentEnd + 5);
}

TEST_F(WispXmlDocumentTest, MalformedTextIsRefusedAndLeavesTheDocumentEmpty) {
  std::string deep;
  for (int i = 0; i <= XmlDocument::kMaxDepth; ++i) deep += "<d>";
  const std::string cases[] = {
      "",       "plain text", "<",  "<a",    "<a>",      "<a></b>",   "<a><b></a>", "<a x=\"1", "<a x=\"1\">", "</a>",
      "<a></a", "<a><</a>",   "<>", "<=a/>", "<\"a\"/>", "<!-- open", "<?pi",       "<a <b/>",  "<a></a <",    deep,
  };
  for (const std::string& text : cases) {
    // An exact-size copy without terminator: the parser must stay inside it.
    std::vector<char> bytes(text.begin(), text.end());
    XmlDocument d;
    EXPECT_FALSE(d.Load(bytes.data(), static_cast<u32>(bytes.size()))) << text;
    EXPECT_EQ(d.NodeCount(), 1) << text;
    EXPECT_FALSE(d.Text().HasStorage()) << text;
    EXPECT_FALSE(d.FindNext(nullptr));
  }
  XmlDocument ok;
  EXPECT_TRUE(ok.Load("<a></a x>"));  // tokens after the end tag's name are allowed
  EXPECT_FALSE(ok.Load(nullptr));
  EXPECT_EQ(ok.NodeCount(), 1);
}

}  // namespace
