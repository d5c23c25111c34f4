/*
 * Starts a child process on Windows, feeds and collects its streams, and waits for it to end.
 * Start finds the program through LookPath or LookPathIn, builds the quoted command line and
 * creates the child suspended, so that the job and the stderr thread are in place before it runs.
 * That thread then shares the process handle with WaitForChild, which must join it before closing
 * the handle. Standard output is read by the caller through a PipeReader that the Process owns and
 * Impl merely points to.
 */
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "base/path.h"
#include "platform/env.h"
#include "platform/process.h"
#include "platform/windows_text.h"

namespace quenlow::platform {
namespace {

bool IsFile(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Splits on semicolons, drops empty pieces and adds a missing dot: ".COM;;EXE" gives ".COM" and
// ".EXE".
std::vector<std::string> Extensions() {
  std::string list = GetEnv("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string e = list.substr(start, end - start);
    if (!e.empty()) out.push_back(e[0] == '.' ? e : "." + e);
    start = end + 1;
  }
  return out;
}

// The program for name: as it is when it already ends in an executable extension, else tried
// with each executable extension, as the system lists them.
std::optional<std::string> WithExtension(const std::string& name) {
  const std::vector<std::string> extensions = Extensions();
  // The suffix is compared without regard to case, and the name must be longer than it, so a bare
  // ".exe" does not count. An existing file "tool" without an extension is not accepted as it is;
  // "tool.exe" that does not exist is still tried as "tool.exe.COM" and so on.
  for (const std::string& e : extensions) {
    if (name.size() > e.size() &&
        CompareStringOrdinal(Widen(name.substr(name.size() - e.size())).c_str(), -1,
                             Widen(e).c_str(), -1, TRUE) == CSTR_EQUAL &&
        IsFile(name)) {
      return name;
    }
  }
  for (const std::string& e : extensions) {
    if (IsFile(name + e)) return name + e;
  }
  return std::nullopt;
}

// One argument quoted so that the child's command-line parser gives it back unchanged.
void AppendQuoted(std::wstring& cmd, const std::wstring& arg) {
  // An empty argument must take the quoted path, or it would vanish from the command line.
  // Backslashes are literal when no quote follows, so C:\dir passes untouched.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    cmd += arg;
    return;
  }
  cmd += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      cmd.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      // Doubling keeps the backslashes themselves and the extra one escapes the quote: one
      // backslash before a quote becomes three.
      cmd.append(backslashes * 2 + 1, L'\\');
    } else {
      cmd.append(backslashes, L'\\');
    }
    cmd += arg[i];
  }
  cmd += L'"';
}

// Owns the read end of a pipe. Close clears the handle, so closing again, or destroying after a
// close, does nothing, and a later Read reports end of input.
class PipeReader : public Reader {
 public:
  explicit PipeReader(HANDLE h) : h_(h) {}
  ~PipeReader() override { Close(); }
  Result<std::size_t> Read(std::span<char> buf) override {
    if (h_ == nullptr) return std::size_t{0};
    DWORD got = 0;
    if (!ReadFile(h_, buf.data(), static_cast<DWORD>(buf.size()), &got, nullptr)) {
      DWORD err = GetLastError();
      // The last write end has been closed: this is the normal end of the output, not a failure.
      if (err == ERROR_BROKEN_PIPE) return std::size_t{0};
      return Fail("read |0: " + ErrorText(err));
    }
    return static_cast<std::size_t>(got);
  }
  void Close() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// A job that holds every child and kills them when the host ends, in whatever way it ends: its
// one handle is closed with the process.
HANDLE ChildJob() {
  // Created once, on the first call. A failed creation is kept as nullptr too, which is why Start
  // tests the result before using it.
  static HANDLE job = [] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (j == nullptr) return j;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(j, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    return j;
  }();
  return job;
}

// The handle is inheritable so that it can serve as a child's stream. Failure yields
// INVALID_HANDLE_VALUE rather than nullptr, hence the double tests where handles are closed.
HANDLE NullDevice(bool write) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return CreateFileW(L"NUL", write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
}

}  // namespace

Result<std::string> LookPath(std::string_view name, const System& sys) {
  return LookPathIn(name, GetEnv("PATH").value_or(""), sys);
}

Result<std::string> LookPathIn(std::string_view name, std::string_view path_list,
                               const System& sys) {
  std::string n(name);
  // A name with a separator or a volume, such as sub\tool or C:tool, names its place already and
  // is not searched for in the list.
  bool has_separator = n.find_first_of("/\\") != std::string::npos || VolumeNameLength(n, sys) > 0;
  if (has_separator) {
    if (auto found = WithExtension(n)) return *found;
    return Fail("exec: \"" + n + "\": file does not exist");
  }
  for (std::string dir : SplitList(path_list, sys)) {
    // An entry may be quoted: "C:\my dir" loses its quotes here. The size test keeps a lone quote
    // from counting as both ends.
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    if (!IsAbs(dir, sys)) continue;  // relative: never the working directory
    if (auto found = WithExtension(dir + "\\" + n)) return *found;
  }
  return Fail("exec: \"" + n + "\": executable file not found in %PATH%");
}

struct Process::Impl {
  HANDLE process = nullptr;
  // Borrowed from stdout_, which owns the reader; stays nullptr when the output is not piped.
  PipeReader* out = nullptr;
  // Drains standard error until the child ends.
  std::thread drain;
  // Zero means no limit.
  std::chrono::milliseconds time_limit{0};
  std::string name;
};

void RestoreDefaultSignals() {}

Result<std::unique_ptr<Process>> Process::Start(const Options& o) {
  std::optional<std::string> path_list;
  // The environment block the child gets, when one is given: "NAME=value" strings, each ended by
  // a NUL, the whole by another, in the order of names the system keeps.
  std::wstring block;
  if (o.environment) {
    // With an environment given, the host's PATH is not consulted: if the list has no PATH, the
    // search runs over an empty one.
    path_list = "";
    std::vector<std::string> sorted = *o.environment;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
      return _stricmp(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string& variable : sorted) {
      // Names ignore case, so "Path=C:\bin" sets the search list to C:\bin.
      if (_strnicmp(variable.c_str(), "PATH=", 5) == 0) path_list = variable.substr(5);
      block += Widen(variable);
      block += L'\0';
    }
    // An empty block still needs two NULs; otherwise the last variable's NUL and the final one
    // make the pair, as in "A=1", NUL, NUL.
    if (sorted.empty()) block += L'\0';
    block += L'\0';
  }
  auto path = path_list ? LookPathIn(o.name, *path_list) : LookPath(o.name);
  if (!path) return Fail(path.error());

  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_r = nullptr, out_w = nullptr, err_r = nullptr, err_w = nullptr, in = nullptr;
  // Captures by reference, so it closes what the variables hold at the time of the call. A handle
  // that is closed or handed over must be set to nullptr first, or it would be closed twice.
  auto CloseAll = [&] {
    for (HANDLE x : {out_r, out_w, err_r, err_w, in}) {
      if (x != nullptr && x != INVALID_HANDLE_VALUE) CloseHandle(x);
    }
  };
  if (o.pipe_stdout) {
    if (!CreatePipe(&out_r, &out_w, &inherit, 0)) return Fail("pipe: " + ErrorText(GetLastError()));
    SetHandleInformation(out_r, HANDLE_FLAG_INHERIT, 0);
  } else {
    out_w = NullDevice(true);
  }
  if (o.collect_stderr) {
    if (!CreatePipe(&err_r, &err_w, &inherit, 0)) {
      // Read before CloseAll, whose calls may overwrite the last error.
      DWORD e = GetLastError();
      CloseAll();
      return Fail("pipe: " + ErrorText(e));
    }
    SetHandleInformation(err_r, HANDLE_FLAG_INHERIT, 0);
  } else {
    err_w = NullDevice(true);
  }
  if (o.stdin_file != nullptr) {
    // The copy is inheritable and belongs to this function, so closing it below leaves the
    // caller's file open.
    DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(o.stdin_file->handle()),
                    GetCurrentProcess(), &in, 0, TRUE, DUPLICATE_SAME_ACCESS);
  } else {
    in = NullDevice(false);
  }

  // The child inherits exactly its three streams.
  HANDLE handles[] = {in, out_w, err_w};
  SIZE_T size = 0;
  // This first call only reports the size needed; the second one fills the buffer.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attr_buf(size);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_buf.data());
  InitializeProcThreadAttributeList(attrs, 1, 0, &size);
  UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles,
                            nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out_w;
  si.StartupInfo.hStdError = err_w;
  si.lpAttributeList = attrs;

  std::wstring cmd;
  AppendQuoted(cmd, Widen(o.name));
  for (const auto& a : o.args) {
    cmd += L' ';
    AppendQuoted(cmd, Widen(a));
  }

  PROCESS_INFORMATION pi{};
  // The program run is the path found, while the child sees o.name as its first argument. The
  // command line is passed as a writable buffer because CreateProcessW may modify it.
  BOOL ok = CreateProcessW(Widen(*path).c_str(), cmd.data(), nullptr, nullptr, TRUE,
                           EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED |
                               (o.environment ? CREATE_UNICODE_ENVIRONMENT : 0),
                           o.environment ? block.data() : nullptr, nullptr, &si.StartupInfo, &pi);
  DWORD err = GetLastError();
  DeleteProcThreadAttributeList(attrs);
  // Only the child holds its ends now.
  for (HANDLE* x : {&out_w, &err_w, &in}) {
    // If the host kept a write end open, reading the output would never reach its end.
    if (*x != nullptr && *x != INVALID_HANDLE_VALUE) CloseHandle(*x);
    *x = nullptr;
  }
  if (!ok) {
    CloseAll();
    return Fail("fork/exec " + *path + ": " + ErrorText(err));
  }
  // Joined while suspended, so the child cannot start a process of its own before it belongs to
  // the job.
  if (HANDLE job = ChildJob()) AssignProcessToJobObject(job, pi.hProcess);

  std::unique_ptr<Process> p(new Process());
  p->status_prefix_ = o.status_prefix;
  p->impl_.reset(new Impl());
  Impl& impl = *p->impl_;
  impl.process = pi.hProcess;
  impl.time_limit = o.time_limit;
  impl.name = o.name;
  // The drain starts before the child runs: without one, the child is not let run.
  HANDLE errors = err_r;
  // The thread works through plain pointers to the Process and its Impl. Both live on the heap, so
  // returning p does not move them.
  Process* owner = p.get();
  try {
    impl.drain = std::thread([&impl, owner, errors] {
      char buf[4096];
      auto read_available = [&] {
        DWORD avail = 0, got = 0;
        // Peeking first means ReadFile is called only when bytes are waiting and so does not block
        // the thread, even if another process keeps the pipe open.
        while (errors != nullptr && PeekNamedPipe(errors, nullptr, 0, nullptr, &avail, nullptr) &&
               avail > 0 && ReadFile(errors, buf, sizeof buf, &got, nullptr) && got > 0) {
          owner->KeepStderr(std::string_view(buf, got));
        }
      };
      // Once the child has ended, what it wrote is read and the rest (a process it left
      // behind may hold the pipe open) is not waited for.
      while (WaitForSingleObject(impl.process, 10) == WAIT_TIMEOUT) read_available();
      // Picks up what was written between the last round and the child's end.
      read_available();
      if (errors != nullptr) CloseHandle(errors);
    });
    // The thread closes this handle from now on.
    err_r = nullptr;
  } catch (const std::system_error& e) {
    TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    p->impl_->process = nullptr;
    p->waited_ = true;
    CloseAll();
    return Fail(std::string("start a thread for standard error: ") + e.what());
  }
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);
  if (o.pipe_stdout) {
    auto reader = std::make_unique<PipeReader>(out_r);
    out_r = nullptr;
    // Taken before the move, so that CloseStdout and WaitForChild can still reach the reader's
    // Close.
    p->impl_->out = reader.get();
    p->stdout_ = std::move(reader);
  }
  return p;
}

Result<ExitStatus> Process::WaitForChild() {
  const DWORD limit =
      impl_->time_limit.count() > 0 ? static_cast<DWORD>(impl_->time_limit.count()) : INFINITE;
  DWORD r = WaitForSingleObject(impl_->process, limit);
  const bool late = r == WAIT_TIMEOUT;
  if (late) {
    TerminateProcess(impl_->process, 1);
    // TerminateProcess only starts the ending; this second wait sees it completed, so the exit
    // code is final.
    r = WaitForSingleObject(impl_->process, INFINITE);
  }
  DWORD wait_err = GetLastError();
  DWORD code = 0;
  BOOL got = GetExitCodeProcess(impl_->process, &code);
  // The drain waits on the process handle, so it must finish before the handle is closed. After
  // the join, the collected error output is complete.
  if (impl_->drain.joinable()) impl_->drain.join();
  CloseHandle(impl_->process);
  if (impl_->out != nullptr) impl_->out->Close();
  // Tested first, so the code 1 given by TerminateProcess is not reported as the child's own exit
  // status.
  if (late) return Fail(impl_->name + ": killed: it did not end in time");
  if (r == WAIT_FAILED || !got) return Fail("wait: " + ErrorText(wait_err));
  ExitStatus s;
  s.exited = true;
  s.code = static_cast<int>(code);
  return s;
}

void Process::KillChild() { TerminateProcess(impl_->process, 1); }

void Process::ImplDeleter::operator()(Impl* impl) const { delete impl; }

void Process::CloseStdout() {
  if (impl_->out != nullptr) impl_->out->Close();
}

}  // namespace quenlow::platform
