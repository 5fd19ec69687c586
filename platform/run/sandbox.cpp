#include "platform/run/sandbox.h"

#include <elf.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/audit.h>
#include <linux/seccomp.h>
#include <pwd.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>

namespace platform::sandbox {

namespace {

// Landlock, as the kernel's interface defines it (the build machine's
// headers may be older than the kernel the door runs on).
constexpr unsigned kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;
constexpr std::uint64_t kExecute = 1ull << 0;
constexpr std::uint64_t kWriteFile = 1ull << 1;
constexpr std::uint64_t kReadFile = 1ull << 2;
constexpr std::uint64_t kReadDir = 1ull << 3;
constexpr std::uint64_t kRemoveDir = 1ull << 4;
constexpr std::uint64_t kRemoveFile = 1ull << 5;
// Bit 6 makes a character device, 9 a socket, 11 a block device: never granted.
constexpr std::uint64_t kMakeDir = 1ull << 7;
constexpr std::uint64_t kMakeReg = 1ull << 8;
constexpr std::uint64_t kMakeFifo = 1ull << 10;
constexpr std::uint64_t kMakeSym = 1ull << 12;
constexpr std::uint64_t kRefer = 1ull << 13;     // ABI 2
constexpr std::uint64_t kTruncate = 1ull << 14;  // ABI 3
constexpr std::uint64_t kIoctlDev = 1ull << 15;  // ABI 5
// Later rights (connecting to a pathname UNIX socket, ...) are never
// granted, only handled (see landlock_rights()).

// The rights that apply to a file (the others need a directory).
constexpr std::uint64_t kFileRights = kExecute | kWriteFile | kReadFile | kTruncate | kIoctlDev;

using RulesetAttr = LandlockRights;
struct __attribute__((packed)) PathBeneathAttr {
  std::uint64_t allowed_access;
  std::int32_t parent_fd;
};

long ll_create(const RulesetAttr* attr, std::size_t size, unsigned flags) {
  return syscall(SYS_landlock_create_ruleset, attr, size, flags);
}

// The size of the ruleset attribute that an ABI reads: the handled
// filesystem rights (1), network rights (4), scopes (6).
std::size_t attr_size(int abi) {
  return abi >= 6 ? sizeof(RulesetAttr) : abi >= 4 ? 2 * sizeof(std::uint64_t) : sizeof(std::uint64_t);
}

// The system's programs and libraries, and the few files of /etc that
// loading and running them reads.
const char* const kSystemDirs[] = {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
const char* const kSystemFiles[] = {"/etc/ld.so.cache", "/etc/ld.so.preload", "/etc/localtime",
                                    "/etc/nsswitch.conf", "/etc/passwd", "/etc/group",
                                    "/etc/GNUstep", "/etc/locale.alias"};

bool exists(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0;
}

// The ELF interpreter a program names (its dynamic loader); "" for none.
std::string interpreter_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!f.read(reinterpret_cast<char*>(&eh), sizeof eh)) return "";
  if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return "";
  for (unsigned k = 0; k < eh.e_phnum && k < 64; ++k) {
    Elf64_Phdr ph{};
    f.seekg(static_cast<std::streamoff>(eh.e_phoff + k * sizeof ph));
    if (!f.read(reinterpret_cast<char*>(&ph), sizeof ph)) return "";
    if (ph.p_type != PT_INTERP || ph.p_filesz == 0 || ph.p_filesz > 4096) continue;
    std::string s(ph.p_filesz, '\0');
    f.seekg(static_cast<std::streamoff>(ph.p_offset));
    if (!f.read(s.data(), static_cast<std::streamsize>(s.size()))) return "";
    s.resize(std::strlen(s.c_str()));
    return s;
  }
  return "";
}

// Whether a user with no relation to the files' owners can reach `path`
// (search every directory above it) and, with `read`, read it.
bool reachable_by_others(const std::string& path, bool read) {
  if (path.empty() || path[0] != '/') return false;
  for (std::size_t k = path.find('/', 1);; k = path.find('/', k + 1)) {
    std::string up = k == std::string::npos ? path : path.substr(0, k);
    if (k == std::string::npos) break;
    struct stat st;
    if (stat(up.empty() ? "/" : up.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  }
  struct stat st;
  if (stat("/", &st) != 0 || !(st.st_mode & S_IXOTH)) return false;
  if (!read) return true;
  if (stat(path.c_str(), &st) != 0) return true;  // nothing there to read
  mode_t need = S_ISDIR(st.st_mode) ? (S_IROTH | S_IXOTH) : S_IROTH;
  return (st.st_mode & need) == need;
}

// Whether an account (or a group) has the id: asked through the system's
// name services, reentrantly (the lookup may run beside other threads). A
// lookup that fails counts as used.
bool id_in_use(unsigned long id) {
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* pwr = nullptr;
  if (getpwuid_r(static_cast<uid_t>(id), &pw, buf.data(), buf.size(), &pwr) != 0 || pwr) return true;
  group gr{};
  group* grr = nullptr;
  return getgrgid_r(static_cast<gid_t>(id), &gr, buf.data(), buf.size(), &grr) != 0 || grr;
}

struct Identity {
  bool found = false;
  uid_t uid = 0;
  gid_t gid = 0;
};

// A user and group id that no account uses and that this user namespace
// maps: one per door process, so that its tools share it with nothing else.
Identity find_identity() {
  auto mapped = [](const char* file, unsigned long id) {
    std::ifstream f(file);
    unsigned long inside, outside, count;
    while (f >> inside >> outside >> count)
      if (id >= inside && id - inside < count) return true;
    return false;
  };
  for (unsigned long base : {0x7fff0000ul, 0xf000ul}) {
    unsigned long id = base + (static_cast<unsigned long>(getpid()) % 0x0f00ul);
    for (int tries = 0; tries < 64; ++tries, ++id) {
      if (!mapped("/proc/self/uid_map", id) || !mapped("/proc/self/gid_map", id)) break;
      if (id_in_use(id)) continue;
      return {true, static_cast<uid_t>(id), static_cast<gid_t>(id)};
    }
  }
  return {};
}

// The lookup started by look_ahead(), if any, and the process it runs in
// (a child forked from there has the future but not the thread: it leaves
// that future alone, for waiting on it or letting it go would wait forever).
std::mutex ahead_lock;
std::future<Identity>* ahead = nullptr;
pid_t ahead_in = 0;

// The same identity for every run of this process, looked up once (by
// look_ahead()'s thread when it was started).
bool pick_identity(uid_t& uid, gid_t& gid) {
  static const Identity id = [] {
    std::lock_guard<std::mutex> hold(ahead_lock);
    return ahead && ahead_in == getpid() ? ahead->get() : find_identity();
  }();
  uid = id.uid;
  gid = id.gid;
  return id.found;
}

// --- seccomp ---

#if defined(__x86_64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kAuditArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kAuditArch = 0;  // no filter on other machines
#endif

constexpr std::uint32_t ret_errno(int e) { return SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(e) & SECCOMP_RET_DATA); }

sock_filter stmt(std::uint16_t code, std::uint32_t k) { return sock_filter{code, 0, 0, k}; }
sock_filter jump(std::uint16_t code, std::uint32_t k, std::uint8_t jt, std::uint8_t jf) {
  return sock_filter{code, jt, jf, k};
}

// Every flag of clone and unshare that makes a namespace. A namespace of
// its own (a user namespace above all) would give a tool capabilities
// there, and the kernel's whole surface behind them.
constexpr std::uint32_t kCloneNamespaces = CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC |
                                           CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
constexpr std::uint32_t kNewTime = 0x80;  // CLONE_NEWTIME: unshare only (clone keeps its exit signal there)

// No socket but a local one, no io_uring (the calls below could be reached
// through it), no namespace; without `may_spawn` no new process either
// (threads are allowed).
std::vector<sock_filter> make_filter(bool may_spawn) {
  std::vector<sock_filter> f;
  const auto nr_at = static_cast<std::uint32_t>(offsetof(seccomp_data, nr));
  const auto arch_at = static_cast<std::uint32_t>(offsetof(seccomp_data, arch));
  const auto arg0_at = static_cast<std::uint32_t>(offsetof(seccomp_data, args));  // low half on little-endian
  const std::uint32_t allow = SECCOMP_RET_ALLOW;
  auto load = [&](std::uint32_t at) { f.push_back(stmt(BPF_LD | BPF_W | BPF_ABS, at)); };
  auto ret = [&](std::uint32_t what) { f.push_back(stmt(BPF_RET | BPF_K, what)); };
  // The call `nr` gets `what`.
  auto refuse = [&](long nr, std::uint32_t what) {
    f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(nr), 0, 1));
    ret(what);
  };
  load(arch_at);
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, kAuditArch, 1, 0));
  ret(ret_errno(ENOSYS));  // another ABI's calls
  load(nr_at);
#if defined(__x86_64__)
  f.push_back(jump(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1));  // x32 calls
  ret(ret_errno(ENOSYS));
#endif
  // socket(domain, ...): only AF_UNIX
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_socket, 0, 4));
  load(arg0_at);
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, AF_UNIX, 0, 1));
  ret(allow);
  ret(ret_errno(EACCES));
  refuse(SYS_io_uring_setup, ret_errno(ENOSYS));
  // clone3 takes its flags in memory, out of a filter's sight: the C
  // library falls back to clone, whose flags it can see.
  refuse(SYS_clone3, ret_errno(ENOSYS));
  refuse(SYS_setns, ret_errno(EPERM));
  // unshare(flags): no namespace
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_unshare, 0, 4));
  load(arg0_at);
  f.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kCloneNamespaces | kNewTime, 0, 1));
  ret(ret_errno(EPERM));
  ret(allow);
  // clone(flags, ...): no namespace; without may_spawn a thread only
  f.push_back(jump(BPF_JMP | BPF_JEQ | BPF_K, SYS_clone, 0, may_spawn ? 4 : 6));
  load(arg0_at);
  f.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, kCloneNamespaces, 0, 1));
  ret(ret_errno(EPERM));
  if (!may_spawn) {
    f.push_back(jump(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1));
    ret(allow);
    ret(ret_errno(EAGAIN));
  } else {
    ret(allow);
  }
  if (!may_spawn) {
#ifdef SYS_fork
    refuse(SYS_fork, ret_errno(EAGAIN));
#endif
#ifdef SYS_vfork
    refuse(SYS_vfork, ret_errno(EAGAIN));
#endif
  }
  ret(allow);
  return f;
}

}  // namespace

int landlock_abi() {
  static const int abi = [] {
    long v = ll_create(nullptr, 0, kCreateRulesetVersion);
    return v < 0 ? 0 : static_cast<int>(v);
  }();
  return abi;
}

LandlockRights landlock_rights_of(int abi) {
  LandlockRights r{0, 0, 0};
  if (abi <= 0 || abi > kLandlockTableAbi) return r;
  r.handled_access_fs = (1ull << 13) - 1;  // ABI 1: bits 0-12
  if (abi >= 2) r.handled_access_fs |= kRefer;
  if (abi >= 3) r.handled_access_fs |= kTruncate;
  if (abi >= 4) r.handled_access_net = 0x3;  // bind and connect TCP
  if (abi >= 5) r.handled_access_fs |= kIoctlDev;
  if (abi >= 6) r.scoped = 0x3;  // abstract UNIX sockets, signals
  // ABI 7 and 8 add flags, no rights.
  if (abi >= 9) r.handled_access_fs |= 1ull << 16;  // connecting to pathname UNIX sockets
  return r;
}

LandlockRights landlock_rights_probed(int abi) {
  LandlockRights all{0, 0, 0};
  if (abi <= 0) return all;
  const std::size_t size = attr_size(abi);
  for (int field = 0; field < 3; ++field) {
    if ((field == 1 && abi < 4) || (field == 2 && abi < 6)) continue;
    for (int bit = 0; bit < 64; ++bit) {
      RulesetAttr one{0, 0, 0};
      std::uint64_t& slot = field == 0 ? one.handled_access_fs : field == 1 ? one.handled_access_net : one.scoped;
      slot = 1ull << bit;
      long fd = ll_create(&one, size, 0);
      if (fd < 0) continue;
      close(static_cast<int>(fd));
      (field == 0 ? all.handled_access_fs : field == 1 ? all.handled_access_net : all.scoped) |= slot;
    }
  }
  return all;
}

LandlockRights landlock_rights() {
  static const LandlockRights all = [] {
    const int abi = landlock_abi();
    return abi <= kLandlockTableAbi ? landlock_rights_of(abi) : landlock_rights_probed(abi);
  }();
  return all;
}

void look_ahead() {
  if (geteuid() != 0) return;
  std::lock_guard<std::mutex> hold(ahead_lock);
  if (ahead_in == getpid()) return;
  ahead_in = getpid();
  ahead = new std::future<Identity>(std::async(std::launch::async, find_identity));
  // A process that ends at once lets the lookup finish first, so that
  // nothing it uses is torn down under it.
  static const bool waits = std::atexit([] {
                              if (ahead && ahead_in == getpid() && ahead->valid()) ahead->wait();
                            }) == 0;
  (void)waits;
}

bool seccomp_available() {
  static const bool ok = kAuditArch != 0 && prctl(PR_GET_SECCOMP, 0, 0, 0, 0) >= 0;
  return ok;
}

std::string gaps() {
  std::string g;
  auto add = [&g](const char* s) {
    if (!g.empty()) g += ", ";
    g += s;
  };
  const int abi = landlock_abi();
  if (abi == 0)
    add("no Landlock: tools' file access not confined");
  else if (abi < 4 && !seccomp_available())
    add("no network confinement for tools");
  if (!seccomp_available()) add("no seccomp: tools' processes limited by count only");
  // Run as the door's own user (a door not run as root), a tool is kept
  // from that user's sockets and processes by Landlock alone.
  if (geteuid() != 0 && abi > 0 && abi < 6)
    add("tools may reach the door user's UNIX sockets and signal its processes");
  else if (geteuid() != 0 && abi > 0 && abi < 9)
    add("tools may reach the door user's pathname UNIX sockets");
  return g;
}

void prepare(const ToolRun& r, Plan& p, std::string& note) {
  const Confinement& c = r.confine;
  p = Plan{};
  p.on = c.on;
  p.own_group = r.own_group;
  if (!c.on) return;
  p.cpu = c.cpu_seconds;
  p.as = c.address_space;
  p.nofile = c.open_files;

  // The write directory held open by the runner: reached through its descriptor only.
  const bool held = r.dir_fd >= 0 && !c.write_dir.empty() && c.write_dir == r.dir;
  p.netns = geteuid() == 0;
  if (geteuid() == 0 && c.drop_root) {
    bool reach = c.write_dir.empty() || reachable_by_others(c.write_dir, false);
    for (const std::string& rp : c.read_paths) reach = reach && reachable_by_others(rp, true);
    for (const std::string& ld : c.list_dirs) reach = reach && reachable_by_others(ld, true);
    reach = reach && reachable_by_others(r.argv[0], true);
    if (!reach) {
      note = "tools run as root: their files are out of an unprivileged user's reach";
    } else if (!pick_identity(p.uid, p.gid)) {
      note = "tools run as root: no unused user id";
    } else {
      p.drop = true;
      if (!c.write_dir.empty() && (held ? fchown(r.dir_fd, p.uid, p.gid) : chown(c.write_dir.c_str(), p.uid, p.gid)) != 0)
        p.drop = false, note = "tools run as root: their directory cannot be handed over";
    }
  }
  // A process count is a count of the user's processes: it means something
  // only for a user of the tool's own.
  if (p.drop) p.nproc = c.may_spawn ? c.processes : 1;

  p.abi = landlock_abi();
  if (p.abi > 0) {
    // Everything the kernel can refuse is refused but what the rules
    // grant: among it connecting to UNIX sockets (a pathname one, an
    // abstract one) and signalling, outside the tool's own processes.
    const RulesetAttr all = landlock_rights();
    p.handled_fs = all.handled_access_fs;
    p.handled_net = all.handled_access_net;
    p.scoped = all.scoped;
    const std::uint64_t read = kReadFile | kReadDir;
    const std::uint64_t exec = c.may_spawn ? kExecute : 0;
    for (const char* d : kSystemDirs)
      if (exists(d)) p.rules.push_back({d, read | exec});
    for (const char* f : kSystemFiles)
      if (exists(f)) p.rules.push_back({f, read});
    p.rules.push_back({"/proc/self", read});
    p.rules.push_back({"/dev/null", kReadFile | kWriteFile | (p.abi >= 3 ? kTruncate : 0)});
    p.rules.push_back({"/dev/urandom", kReadFile});
    // The program itself and its loader may be run, whatever may_spawn says.
    p.rules.push_back({r.argv[0], kReadFile | kExecute});
    std::string interp = interpreter_of(r.argv[0]);
    if (!interp.empty()) p.rules.push_back({interp, kReadFile | kExecute});
    for (const std::string& rp : c.read_paths) p.rules.push_back({rp, read});
    for (const std::string& ld : c.list_dirs) p.rules.push_back({ld, kReadDir});
    if (!c.write_dir.empty()) {
      // Files, directories, links and pipes; never a device or a socket.
      std::uint64_t w = read | kWriteFile | kRemoveDir | kRemoveFile | kMakeDir | kMakeReg | kMakeSym | kMakeFifo;
      if (p.abi >= 2) w |= kRefer;
      if (p.abi >= 3) w |= kTruncate;
      p.rules.push_back({c.write_dir, w, held ? r.dir_fd : -1});
    }
    for (Rule& rule : p.rules) rule.access &= p.handled_fs;
  }
  if (seccomp_available()) {
    p.filter = make_filter(c.may_spawn);
    p.prog.len = static_cast<unsigned short>(p.filter.size());
    p.prog.filter = p.filter.data();
  }
}

int apply(Plan& p) {
  if (!p.on) return 0;
  // The paths are opened while the child may still be root: the unprivileged
  // user may not be able to walk to them, but may use them once granted.
  for (Rule& rule : p.rules)
    if (rule.fd < 0) rule.fd = open(rule.path.c_str(), O_PATH | O_CLOEXEC);

  // A network of its own, with only a loopback that is down: nothing to
  // reach. Where it is not permitted (a container), the filter below and
  // Landlock still keep it off the network.
  if (p.netns) unshare(CLONE_NEWNET);
  if (p.drop) {
    if (setgroups(0, nullptr) != 0) return errno;
    if (setresgid(p.gid, p.gid, p.gid) != 0) return errno;
    if (setresuid(p.uid, p.uid, p.uid) != 0) return errno;
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return errno;

  if (p.abi > 0) {
    RulesetAttr attr{p.handled_fs, p.handled_net, p.scoped};
    const int rs = static_cast<int>(ll_create(&attr, attr_size(p.abi), 0));
    if (rs < 0) return errno;
    for (Rule& rule : p.rules) {
      if (rule.fd < 0) continue;
      struct stat st;
      std::uint64_t access = rule.access;
      if (fstat(rule.fd, &st) == 0 && !S_ISDIR(st.st_mode)) access &= kFileRights;
      if (access == 0) continue;
      // A rule the kernel refuses only takes access away: the run goes on.
      PathBeneathAttr pb{access, rule.fd};
      syscall(SYS_landlock_add_rule, rs, kRulePathBeneath, &pb, 0);
      close(rule.fd);
      rule.fd = -1;
    }
    if (syscall(SYS_landlock_restrict_self, rs, 0) != 0) return errno;
    close(rs);
  }
  auto limit = [](int what, std::uint64_t v) {
    if (v == 0) return 0;
    struct rlimit l = {static_cast<rlim_t>(v), static_cast<rlim_t>(v)};
    return setrlimit(what, &l) == 0 ? 0 : errno;
  };
  if (int e = limit(RLIMIT_CPU, p.cpu)) return e;
  if (int e = limit(RLIMIT_AS, p.as)) return e;
  if (int e = limit(RLIMIT_NOFILE, p.nofile)) return e;
  if (int e = limit(RLIMIT_NPROC, p.nproc)) return e;
  if (!p.filter.empty() && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &p.prog, 0, 0) != 0) return errno;
  return 0;
}

}  // namespace platform::sandbox
