// The default templates' trees made at build time against a parse at run
// time: every node of every tree the same (kind, position and every field),
// the same unit name, text and functions named, for the body and the file
// name of every template of the store.
#include <gtest/gtest.h>

#include <set>

#include "assets/assets.h"
#include "base/text.h"
#include "encoder/default_trees.h"
#include "helpers/helpers.h"
#include "tmpl/template.h"
#include "tmpl/tree.h"

namespace quarn::encoder {
namespace {

using tmpl::Node;
using tmpl::NodeKind;

// The first difference between two trees ("" when equal), with the path to it.
std::string Diff(const Node* a, const Node* b, const std::string& at);

template <class T>
std::string DiffList(std::span<T* const> a, std::span<T* const> b, const std::string& at) {
  if (a.size() != b.size()) return at + ": " + std::to_string(a.size()) + " nodes, want " + std::to_string(b.size());
  for (size_t i = 0; i < a.size(); i++) {
    std::string d = Diff(a[i], b[i], at + "/" + std::to_string(i));
    if (!d.empty()) return d;
  }
  return "";
}

std::string DiffNames(std::span<const std::string_view> a, std::span<const std::string_view> b, const std::string& at) {
  if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return at + ": other names";
  return "";
}

std::string Diff(const Node* a, const Node* b, const std::string& at) {
  if ((a == nullptr) != (b == nullptr)) return at + ": one node is missing";
  if (a == nullptr) return "";
  if (a->kind != b->kind)
    return at + ": kind " + std::to_string(int(a->kind)) + ", want " + std::to_string(int(b->kind));
  if (a->pos != b->pos) return at + ": pos " + std::to_string(a->pos) + ", want " + std::to_string(b->pos);
  const std::string here = at + "(" + tmpl::NodeString(b).substr(0, 40) + ")";
  auto same = [&](bool ok, const char* what) { return ok ? std::string() : here + ": other " + what; };
  switch (a->kind) {
    case NodeKind::Text:
      return same(static_cast<const tmpl::TextNode*>(a)->text == static_cast<const tmpl::TextNode*>(b)->text, "text");
    case NodeKind::Action:
      return Diff(static_cast<const tmpl::ActionNode*>(a)->pipe, static_cast<const tmpl::ActionNode*>(b)->pipe, here);
    case NodeKind::If:
    case NodeKind::Range:
    case NodeKind::With: {
      auto x = static_cast<const tmpl::BranchNode*>(a), y = static_cast<const tmpl::BranchNode*>(b);
      for (std::string d : {Diff(x->pipe, y->pipe, here + "/pipe"), Diff(x->list, y->list, here + "/list"),
                            Diff(x->elseList, y->elseList, here + "/else")})
        if (!d.empty()) return d;
      return "";
    }
    case NodeKind::Template: {
      auto x = static_cast<const tmpl::TemplateNode*>(a), y = static_cast<const tmpl::TemplateNode*>(b);
      if (x->name != y->name) return here + ": other name";
      return Diff(x->pipe, y->pipe, here);
    }
    case NodeKind::List:
      return DiffList(static_cast<const tmpl::ListNode*>(a)->nodes, static_cast<const tmpl::ListNode*>(b)->nodes, here);
    case NodeKind::Pipe: {
      auto x = static_cast<const tmpl::PipeNode*>(a), y = static_cast<const tmpl::PipeNode*>(b);
      if (x->isAssign != y->isAssign) return here + ": other isAssign";
      std::string d = DiffList(x->decl, y->decl, here + "/decl");
      return d.empty() ? DiffList(x->cmds, y->cmds, here + "/cmds") : d;
    }
    case NodeKind::Command:
      return DiffList(static_cast<const tmpl::CommandNode*>(a)->args, static_cast<const tmpl::CommandNode*>(b)->args,
                      here);
    case NodeKind::Field:
      return DiffNames(static_cast<const tmpl::FieldNode*>(a)->idents, static_cast<const tmpl::FieldNode*>(b)->idents,
                       here);
    case NodeKind::Variable:
      return DiffNames(static_cast<const tmpl::VariableNode*>(a)->idents,
                       static_cast<const tmpl::VariableNode*>(b)->idents, here);
    case NodeKind::Chain: {
      auto x = static_cast<const tmpl::ChainNode*>(a), y = static_cast<const tmpl::ChainNode*>(b);
      std::string d = DiffNames(x->fields, y->fields, here);
      return d.empty() ? Diff(x->node, y->node, here + "/node") : d;
    }
    case NodeKind::Identifier: {
      auto x = static_cast<const tmpl::IdentifierNode*>(a), y = static_cast<const tmpl::IdentifierNode*>(b);
      return same(x->name.name == y->name.name && x->name.hash == y->name.hash && x->builtin == y->builtin,
                  "identifier");
    }
    case NodeKind::Bool:
      return same(static_cast<const tmpl::BoolNode*>(a)->value == static_cast<const tmpl::BoolNode*>(b)->value, "bool");
    case NodeKind::Number: {
      auto x = static_cast<const tmpl::NumberNode*>(a), y = static_cast<const tmpl::NumberNode*>(b);
      bool ok = x->isInt == y->isInt && x->isUint == y->isUint && x->isFloat == y->isFloat &&
                x->isComplex == y->isComplex && x->i == y->i && x->u == y->u &&
                std::bit_cast<uint64_t>(x->f) == std::bit_cast<uint64_t>(y->f) && x->c == y->c && x->text == y->text;
      return same(ok, "number");
    }
    case NodeKind::String: {
      auto x = static_cast<const tmpl::StringNode*>(a), y = static_cast<const tmpl::StringNode*>(b);
      return same(x->quoted == y->quoted && x->text == y->text, "string");
    }
    default:
      return "";
  }
}

std::multiset<std::string> Used(std::span<const tmpl::IdentifierNode* const> ids) {
  std::multiset<std::string> out;
  for (const tmpl::IdentifierNode* id : ids) out.insert(std::string(id->name.name));
  return out;
}

// `built` against a parse of `text` as the set `setName`, as the run parses.
void ExpectSameParse(const tmpl::StaticParse* built, const std::string& setName, const std::string& text) {
  SCOPED_TRACE(setName);
  ASSERT_NE(built, nullptr) << "not parsed at build time";
  tmpl::Template parsed(setName);
  parsed.ShareCheckedFuncs(helpers::ProtoHelpersFuncs());
  ASSERT_EQ(parsed.Parse(text), std::nullopt);
  tmpl::Template adopted(setName);
  adopted.ShareCheckedFuncs(helpers::ProtoHelpersFuncs());
  adopted.AddParsed(*built);
  EXPECT_EQ(built->setName, setName);
  ASSERT_EQ(adopted.Trees().size(), parsed.Trees().size());
  for (const auto& [name, tree] : parsed.Trees()) {
    auto it = adopted.Trees().find(name);
    ASSERT_NE(it, adopted.Trees().end()) << name;
    const tmpl::Tree& got = *it->second;
    EXPECT_EQ(got.name, tree->name);
    EXPECT_EQ(got.unit->name, tree->unit->name);
    EXPECT_EQ(got.unit->text, tree->unit->text);
    EXPECT_EQ(Used(got.unit->identifiers), Used(tree->unit->identifiers));
    EXPECT_EQ(tmpl::NodeString(got.root), tmpl::NodeString(tree->root));
    EXPECT_EQ(Diff(got.root, tree->root, name), "");
  }
  for (std::string_view f : {"setStore", "getStore", "printf", "quarnFile"})
    EXPECT_EQ(adopted.NamesFunction(f), parsed.NamesFunction(f)) << f;
}

TEST(DefaultTrees, EqualARunTimeParseOfEveryTemplate) {
  auto root = assets::Assets().Open("/");
  ASSERT_FALSE(root.err);
  auto entries = root.value->Readdir(-1);
  ASSERT_FALSE(entries.err);
  size_t templates = 0;
  for (const assets::FileInfo* entry : entries.value) {
    if (entry->IsDir()) continue;
    templates++;
    std::string name(entry->Name());
    if (auto decoded = base::Base64Decode(name)) name = *decoded;
    auto file = assets::Assets().Open("/" + std::string(entry->Name()));
    ASSERT_FALSE(file.err);
    auto text = assets::ReadAll(*file.value);
    ASSERT_FALSE(text.err);
    // The run lists the store from the table: every file, in order.
    ASSERT_LT(templates - 1, defaults::kDefaultCount);
    EXPECT_EQ(defaults::kDefaults[templates - 1].name, name);
    const defaults::DefaultParse* d = defaults::FindDefault(name);
    ASSERT_NE(d, nullptr) << name;
    ExpectSameParse(d->body, "/" + name, text.value);
    base::UnescapeResult u = base::QueryUnescape(name);
    ASSERT_TRUE(u.ok);
    ExpectSameParse(d->fileName, name, u.text);
  }
  EXPECT_EQ(templates, defaults::kDefaultCount);
  EXPECT_EQ(defaults::FindDefault("no such template"), nullptr);
}

}  // namespace
}  // namespace quarn::encoder
