/*
 * Checks that what ManifestText writes ParseManifest reads back, that the reader goes by the JSON
 * and not its layout, and that each refusal says which field is at fault. It works on strings
 * alone and touches no files.
 */
#include "cmd/quenlow-setup/manifest.h"

#include <gtest/gtest.h>

namespace quenlow::setup {
namespace {

// The id is 32 letters long, but the reader asks only that something stands between prefix and
// slash.
const char kId[] = "hflpjijdbjmdnnclmpkohpaiphiffeda";

TEST(Manifest, WrittenAndReadBack) {
  // The space and the quotes in the path make the writer escape, and the reader undo it.
  const std::string chromium = ManifestText(Family::kChromium, "/opt/q \"x\"/quenlow", {kId});
  // Comparing the whole text also pins the order of the keys, the indent of two spaces and the
  // newline at the end.
  EXPECT_EQ(chromium,
            "{\n"
            "  \"name\": \"com.quenlow.host\",\n"
            "  \"description\": \"quenlow: access to pass password stores\",\n"
            "  \"path\": \"/opt/q \\\"x\\\"/quenlow\",\n"
            "  \"type\": \"stdio\",\n"
            "  \"allowed_origins\": [\n"
            "    \"chrome-extension://hflpjijdbjmdnnclmpkohpaiphiffeda/\"\n"
            "  ]\n"
            "}\n");
  auto m = ParseManifest(chromium, Family::kChromium);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->path, "/opt/q \"x\"/quenlow");
  EXPECT_EQ(m->ids, std::vector<std::string>{kId});
  // Firefox ids carry no prefix or slash, and come back in the order given.
  auto f = ParseManifest(ManifestText(Family::kFirefox, "/usr/bin/quenlow", {"a@b", "c@d"}),
                         Family::kFirefox);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->ids, (std::vector<std::string>{"a@b", "c@d"}));
}

TEST(Manifest, ReadAsJsonWhateverItsLayout) {
  // Compact, reordered, with other keys: what matters is the JSON.
  auto m = ParseManifest(
      R"({"allowed_origins":["chrome-extension://hflpjijdbjmdnnclmpkohpaiphiffeda/"],"type":"stdio","x":1,"path":"/usr/bin/quenlow","name":"com.quenlow.host"})",
      Family::kChromium);
  // On a failure the reader's own reason is printed, and the test stops before m is used as a
  // value.
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->path, "/usr/bin/quenlow");
}

TEST(Manifest, WhatABrowserRefusesIsNamed) {
  // The valid end of a manifest, closing brace included, so that a row can put its mistake in
  // front of it. Rows about the list itself write their own ending.
  const std::string good_tail =
      R"("allowed_origins": ["chrome-extension://)" + std::string(kId) + R"(/"]})";
  // Each text is right up to the check it is meant to fail, because the reader names only the
  // first mistake it meets: the row with type "pipe", for instance, needs the right name.
  const struct {
    std::string text;
    const char* starts;
  } cases[] = {
      {R"({"name": "com.quenlow.host", "type": "stdio",, "path": "/q", )" + good_tail,
       "it is not valid JSON"},
      {"[1]", "it is not a JSON object"},
      {R"({"name": "other", "type": "stdio", "path": "/q", )" + good_tail, "its \"name\""},
      {R"({"name": "com.quenlow.host", "type": "pipe", "path": "/q", )" + good_tail,
       "its \"type\""},
      {R"({"name": "com.quenlow.host", "type": "stdio", )" + good_tail, "it has no \"path\""},
      {R"({"name": "com.quenlow.host", "type": "stdio", "path": "q", )" + good_tail,
       "its \"path\" q is not absolute"},
      {R"({"name": "com.quenlow.host", "type": "stdio", "path": "/q"})",
       "it has no \"allowed_origins\" list"},
      {R"({"name": "com.quenlow.host", "type": "stdio", "path": "/q", "allowed_origins": ["*"]})",
       "its \"allowed_origins\" holds \"*\""},
      {R"({"name": "com.quenlow.host", "type": "stdio", "path": "/q", "allowed_origins": [1]})",
       "its \"allowed_origins\" holds a non-string"},
  };
  for (const auto& c : cases) {
    auto m = ParseManifest(c.text, Family::kChromium);
    ASSERT_FALSE(m) << c.text;
    // Only the start is compared, as the JSON library's own words follow in the first case.
    EXPECT_TRUE(m.error().message.starts_with(c.starts)) << m.error().message;
  }
}

}  // namespace
}  // namespace quenlow::setup
