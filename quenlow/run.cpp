#include "quenlow/run.h"

#include <array>
#include <cstdint>
#include <limits>

#include "protector/protector.h"
#include "quenlow/login.h"
#include "quenlow/reply.h"
#include "quenlow/request.h"
#include "platform/wipe.h"

namespace quenlow {
namespace {

constexpr char kInvalidAction[] = "Invalid action";

std::array<char, 4> encodeLength(std::uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>((n >> 24) & 0xFF)};
}

// Reads the 4-byte length of the next frame. Gives nothing at a clean end of input.
Result<std::optional<std::uint32_t>> readLength(platform::Reader& in) {
  std::array<unsigned char, 4> b{};
  std::size_t have = 0;
  while (have < b.size()) {
    auto got = in.Read(std::span<char>(reinterpret_cast<char*>(b.data()) + have, b.size() - have));
    if (!got) return fail(got.error());
    if (*got == 0) {
      if (have == 0) return std::optional<std::uint32_t>();
      return fail(kUnexpectedEOF);
    }
    have += *got;
  }
  return std::optional<std::uint32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                      std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
}

// Handles one request and returns its reply payload; is_get tells whether it was a "get".
Result<std::string> serve(platform::Reader& payload, const Services& services, bool& is_get) {
  auto request = ReadRequest(payload);
  if (!request) return fail(request.error());
  const msg& m = *request;

  auto store = services.newStore(m.Settings.CustomStores, m.Settings.UseFuzzy);
  if (!store) return fail(store.error());

  if (m.Action == "get") {
    is_get = true;
    auto entry = (*store)->Open(m.Entry);
    if (!entry) return fail(entry.error());
    // The entry is closed when `entry` goes out of scope, on every way out.
    auto login = services.readLogin(**entry);
    (void)(*entry)->Close();
    if (!login) return fail(login.error());
    if (login->Username.empty()) login->Username = services.guessUsername(m.Entry);
    std::string reply = LoginReply(*login);
    platform::Wipe(login->Password);
    platform::Wipe(login->OTP);
    return reply;
  }
  if (m.Action == "search") {
    auto found = (*store)->Search(m.Domain);
    if (!found) return fail(found.error());
    return ListReply(*found);
  }
  if (m.Action == "match_domain") {
    auto found = (*store)->GlobSearch(m.Domain);
    if (!found) return fail(found.error());
    return ListReply(EntryList(std::move(*found)));
  }
  return fail(kInvalidAction);
}

}  // namespace

Services Services::Real() {
  return Services{
      [](const std::vector<StoreDefinition>& stores, bool useFuzzy) {
        return pass::NewDefaultStore(stores, useFuzzy);
      },
      [](platform::File& entry) { return readLoginGPG(entry); },
      [](std::string_view entry) { return quenlow::guessUsername(entry); },
  };
}

Error SendError(Error err, platform::Writer& out) {
  std::string payload = ErrorReply(err.message);
  if (payload.size() > std::numeric_limits<std::uint32_t>::max()) return err;
  auto length = encodeLength(static_cast<std::uint32_t>(payload.size()));
  if (!out.Write(std::string_view(length.data(), length.size()))) return err;
  (void)out.Write(payload);
  (void)out.Flush();
  return err;
}

Result<void> Run(platform::Reader& in, platform::Writer& out, const Services& services) {
  protector::Protect("stdio rpath proc exec");
  for (;;) {
    auto length = readLength(in);
    if (!length) return fail(SendError(length.error(), out));
    if (!*length) return {};

    platform::LimitedReader payload(in, **length);
    bool is_get = false;
    auto reply = serve(payload, services, is_get);
    if (!reply) return fail(SendError(reply.error(), out));
    if (reply->size() > std::numeric_limits<std::uint32_t>::max()) {
      platform::Wipe(*reply);
      return fail(SendError(Error{"reply too large for one frame"}, out));
    }

    auto header = encodeLength(static_cast<std::uint32_t>(reply->size()));
    auto written = out.Write(std::string_view(header.data(), header.size()));
    if (written) written = out.Write(*reply);
    if (written) written = out.Flush();
    platform::Wipe(*reply);
    if (!written) return written;

    if (is_get && services.system->get_ends_the_run) return {};
    if (auto skipped = payload.Discard(); !skipped) return fail(SendError(skipped.error(), out));
    if (payload.input_ended()) return {};
  }
}

}  // namespace quenlow
