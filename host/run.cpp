#include "host/run.h"

#include <algorithm>
#include <new>
#include <string>

#include "base/wipe.h"
#include "host/frame.h"
#include "host/reply.h"
#include "host/request.h"
#include "login/entry.h"

namespace quenlow::host {
namespace {

constexpr char kInvalidAction[] = "Invalid action";

/// What serving one request gave: the reply payload, and whether the process can serve another.
struct Served {
  std::string reply;
  bool can_go_on = true;
};

// Decrypts the entry with identifier id and gives the login reply. From the moment GnuPG runs,
// the process needs only to read its output and reply, and narrows itself to that.
Result<Served> ServeGet(pass::Store& store, const std::string& id, const Services& services) {
  auto entry = store.Open(id);
  if (!entry) return Fail(entry.error());
  auto decryption = services.decrypter.Start(**entry, id);
  if (!decryption) return Fail(decryption.error());
  Served served;
  served.can_go_on = !services.confinement.Narrow("stdio");

  auto parsed = login::ParseLogin((*decryption)->Plaintext());
  auto finished = (*decryption)->Finish();
  (void)(*entry)->Close();
  // GnuPG's verdict first: a failed decryption explains whatever the text looked like.
  if (!finished || !parsed) {
    if (parsed) {
      Wipe(parsed->password);
      Wipe(parsed->otp);
    }
    return Fail(finished ? parsed.error() : finished.error());
  }
  login::Login& login = *parsed;
  if (login.username.empty()) login.username = login::GuessUsername(id, services.system);
  served.reply = LoginReply(login);
  Wipe(login.password);
  Wipe(login.otp);
  return served;
}

// The reply for a list, and one note to the log of all that it leaves out: entries that did not
// fit, ways into folders that were not walked.
Served ServeList(std::string_view action, const pass::Listing& listing, Log& log) {
  std::string note;
  if (listing.ways_left_out > 0) {
    note += std::to_string(listing.ways_left_out) +
            " ways into folders reached again by links were not walked";
  }
  ListPayload listed = ListReply(listing);
  if (listed.left_out > 0) {
    // Folders whose entries would all come after the cut were not walked: the counts are of
    // what was, and the whole list is longer.
    const std::string more = listing.total_is_lower_bound ? " or more" : "";
    if (!note.empty()) note += "; ";
    note += std::to_string(listed.left_out) + more + " of " +
            std::to_string(std::max(listing.total, listing.entries.size())) + more +
            " entries left out of the reply, which may hold " + std::to_string(kMaxPayload) +
            " bytes";
  }
  if (!note.empty()) log.Write(std::string(action) + ": " + note);
  return Served{std::move(listed.payload)};
}

// Handles one request.
Result<Served> Serve(Reader& payload, const Services& services) {
  auto request = ReadRequest(payload);
  if (!request) return Fail(request.error());
  const Request& r = *request;
  // From here on the host works on what a page may have chosen: the stores' names and paths,
  // search texts, and GnuPG with what it reads.
  services.confinement.FilterSystemCalls();

  auto store = services.stores.Resolve(r.settings.custom_stores);
  if (!store) return Fail(store.error());

  if (r.action == "get") return ServeGet(**store, r.entry, services);
  if (r.action == "search") {
    auto found = (*store)->Search(r.domain, r.settings.use_fuzzy, ListReplyBudget());
    if (!found) return Fail(found.error());
    if (r.settings.use_fuzzy && found->total == 0) return Served{std::string(kNothingFoundReply)};
    return ServeList(r.action, *found, services.log);
  }
  if (r.action == "match_domain") {
    auto found = (*store)->MatchDomain(r.domain, ListReplyBudget());
    if (!found) return Fail(found.error());
    return ServeList(r.action, *found, services.log);
  }
  return Fail(kInvalidAction);
}

// Serve, with a failure to allocate turned into an error: the request needed more memory than
// the system gives, and the reply says so.
Result<Served> ServeWithin(Reader& payload, const Services& services) {
  try {
    return Serve(payload, services);
  } catch (const std::bad_alloc&) {
    return Fail(kOutOfMemoryText);
  }
}

}  // namespace

Error SendError(Error err, Writer& out) {
  try {
    (void)WriteFrame(out, ErrorReply(err.message));
  } catch (const std::bad_alloc&) {
    // Not even the reply could be made: the failure is still returned.
  }
  return err;
}

Result<void> Run(Reader& in, Writer& out, const Services& services) {
  services.confinement.Narrow("stdio rpath proc exec");
  for (;;) {
    auto length = ReadFrameLength(in);
    if (!length) return Fail(SendError(length.error(), out));
    if (!*length) return {};
    if (**length > kMaxRequest) {
      return Fail(
          SendError(Error{"request of " + std::to_string(**length) + " bytes is larger than the " +
                              std::to_string(kMaxRequest) + " bytes a request may hold",
                          ErrorCode::kTooLarge},
                    out));
    }

    LimitedReader payload(in, **length);
    auto served = ServeWithin(payload, services);
    if (!served) return Fail(SendError(served.error(), out));
    auto written = WriteFrame(out, served->reply);
    Wipe(served->reply);
    if (!written) {
      if (written.error().code == ErrorCode::kTooLarge)
        return Fail(SendError(written.error(), out));
      return written;
    }

    if (!served->can_go_on) return {};
    if (auto skipped = payload.Discard(); !skipped) return Fail(SendError(skipped.error(), out));
    if (payload.input_ended()) return {};
  }
}

}  // namespace quenlow::host
