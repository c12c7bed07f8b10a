#!/usr/bin/env python3
"""Times vqt against the usual compression and encryption tools on one corpus.

    bench/peer_compare.py                      # default corpus, table as text
    bench/peer_compare.py --markdown           # the same as a Markdown table
    bench/peer_compare.py --large-mb 32 --small-files 2000   # a quick run
    bench/peer_compare.py --corpus DIR [--large FILE]        # your own files

Needs the optimised native tree (build/release, see the README): vqt and
zlib_files, the single-stream zlib baseline. Uses only the standard library.

Two sets are timed, each with every tool, in one run:
  folder  a mixed folder: text, record-like binary and incompressible files
          (about 55 MB) and a tree of 20,000 small files (about 60 MB)
  large   one large file of text, records and incompressible blocks (256 MiB)

Tools: vqt encrypt / verify / decrypt (with --threads N when vqt offers it);
zlib_files, one level-6 zlib stream per file on one thread (deflate, inflate
writing the files, and inflate checking only, the counterpart of verify);
gzip -6 and pigz -6 -p N (on a tar of the folder), gpg --symmetric -z 6 and
7z (LZMA2 with an encrypted header, at level 1: its default level 5 takes
several times as long; --7z-level 5 times it) where installed. A tool that
is not installed is skipped, and the output says so.

Figures: MB/s is 10^6 bytes of original (uncompressed) data per second in
both directions, so every row of a set is comparable; "out" is the size of
the compressed output as a share of the input; peak memory is the largest
resident size of any process of the command (GNU time's %M, else the
children's rusage), not the sum over a pipeline. With --repeat R every
command of a set runs once per round, R rounds, and its fastest run is
shown: rounds rather than back-to-back repeats, so that a change of load on
a shared machine falls on every tool alike. The file system
cache is flushed (sync) before each command, never dropped: every tool
reads from the cache. vqt flushes a container it writes to the disk before
it reports success; the other tools do not wait for the disk.

Everything is written under one temporary folder, removed at the end.
"""

import argparse
import datetime
import os
import platform
import random
import resource
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MiB = 1024 * 1024
# A password for benchmark files only: 7z takes it on its command line.
PASSWORD = "peer comparison password, 41 chars long"
VQT_MEMORY_LIMIT_MB = 64


def log(message):
    print(message, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------
# Corpus

class Content:
    """Reproducible file contents of three kinds."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        syllables = ["ka", "ren", "to", "vi", "sel", "mo", "dra", "un", "pe", "lis",
                     "ost", "ae", "bri", "nor", "qua", "tem", "zu", "fal", "gi", "hon"]
        self.words = ["".join(self.rng.choices(syllables, k=self.rng.randint(1, 4)))
                      for _ in range(4000)]
        self.levels = ["INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR"]
        self.names = [w.encode()[:16].ljust(16, b"\0") for w in self.words[:64]]
        self.record = struct.Struct("<IqIHH16sI")  # 40 bytes
        self.record_id = 0
        self.clock = 1_780_000_000_000

    def text(self, size):
        """Log-like lines: time stamp, level, words, numbers."""
        rng, out, total = self.rng, [], 0
        while total < size:
            words = " ".join(rng.choices(self.words, k=rng.randint(4, 14)))
            self.clock += rng.randint(1, 5000)
            line = "%d %s %s id=%d\n" % (self.clock, rng.choice(self.levels), words,
                                         rng.randint(0, 99999))
            out.append(line)
            total += len(line)
        return "".join(out).encode()[:size]

    def records(self, size):
        """Fixed-size binary records: counters, small ranges, names, noise."""
        rng, out = self.rng, bytearray()
        pack = self.record.pack
        while len(out) < size:
            self.record_id += 1
            self.clock += rng.randint(1, 900)
            out += pack(self.record_id, self.clock, rng.randint(0, 50000),
                        rng.randint(0, 11), rng.choice((0, 0, 1, 3)),
                        rng.choice(self.names), rng.getrandbits(32))
        return bytes(out[:size])

    def noise(self, size):
        """Incompressible, like media or already compressed files."""
        return self.rng.randbytes(size)

    def kind(self, name, size):
        return {"text": self.text, "records": self.records, "noise": self.noise}[name](size)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_folder(path, small_files, content):
    """The mixed folder: larger files of each kind and a tree of small files."""
    big = [("documents/manual.txt", "text", 12), ("documents/server.log", "text", 8),
           ("documents/notes.txt", "text", 2), ("records/ledger.db", "records", 12),
           ("records/index.dat", "records", 4), ("media/clip.mp4", "noise", 10),
           ("media/photos.zip", "noise", 4)]
    for name, kind, mib in big:
        write(os.path.join(path, name), content.kind(kind, mib * MiB))
    rng = content.rng
    for i in range(small_files):
        kind = rng.choices(("text", "records", "noise"), weights=(7, 2, 1))[0]
        size = min(int(rng.lognormvariate(7.6, 0.9)), 64 * 1024)
        ext = {"text": "txt", "records": "bin", "noise": "jpg"}[kind]
        write(os.path.join(path, "small", "d%03d" % (i // 200), "f%05d.%s" % (i, ext)),
              content.kind(kind, size))


def make_large(path, size, content):
    """One large file of 4 MiB blocks: text, records, text, records, noise."""
    pattern = ("text", "records", "text", "records", "noise")
    block = 4 * MiB
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        done, i = 0, 0
        while done < size:
            n = min(block, size - done)
            f.write(content.kind(pattern[i % len(pattern)], n))
            done, i = done + n, i + 1


def tree_stats(path):
    """(files, bytes) of a file or of every regular file under a folder."""
    if os.path.isfile(path):
        return 1, os.path.getsize(path)
    files = size = 0
    for folder, _, names in os.walk(path):
        for name in names:
            full = os.path.join(folder, name)
            if os.path.isfile(full) and not os.path.islink(full):
                files += 1
                size += os.path.getsize(full)
    return files, size


# ---------------------------------------------------------------------------
# Running and measuring

def measure_child(memory_file, argv):
    """Runs argv and writes its peak resident size (KiB, the largest of its
    processes) to memory_file: the stand-in for GNU time where it is missing."""
    code = subprocess.call(argv)
    with open(memory_file, "w") as f:
        f.write("%d\n" % resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
    return code


class Runner:
    def __init__(self, work):
        self.work = work
        self.gnu_time = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None

    def run(self, argv, prepare):
        """Wall time (s) and peak memory (MB) of one run; None when it fails."""
        prepare()
        os.sync()  # earlier writes do not land on this command's clock
        memory_file = os.path.join(self.work, "peak.txt")
        if self.gnu_time:
            wrapped = [self.gnu_time, "-f", "%M", "-o", memory_file] + argv
        else:
            wrapped = [sys.executable, os.path.abspath(__file__), "--measure-child",
                       memory_file, "--"] + argv
        start = time.perf_counter()
        done = subprocess.run(wrapped, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if done.returncode != 0:
            log("  failed (exit %d): %s\n%s" % (done.returncode, shlex.join(argv),
                                                done.stderr.decode(errors="replace")[-800:]))
            return None
        with open(memory_file) as f:
            return seconds, int(f.read().split()[-1]) / 1024


def sh(command):
    """A pipeline that fails when any of its commands fails."""
    return ["bash", "-o", "pipefail", "-c", command]


def fresh(*paths):
    """A preparation step: the given paths removed, their parents present."""
    def prepare():
        for p in paths:
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            elif os.path.lexists(p):
                os.remove(p)
            os.makedirs(os.path.dirname(p), exist_ok=True)
    return prepare


def empty_folder(path):
    def prepare():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return prepare


def nothing():
    pass


# ---------------------------------------------------------------------------
# The tools

class Op:
    """One timed command. kind: pack (output size counts), unpack (the tree
    it writes must match the input), check (writes nothing)."""

    def __init__(self, tool, action, kind, argv, prepare, output=None):
        self.tool, self.action, self.kind = tool, action, kind
        self.argv, self.prepare, self.output = argv, prepare, output


def vqt_threads(vqt, threads):
    """The --threads argument for each command, when this vqt has it: read
    from the usage lines of `vqt --help`, where a command's line may go on,
    indented further, on the next lines."""
    help_text = subprocess.run([vqt, "--help"], capture_output=True, text=True).stdout
    usage, command, indent = {}, None, 0
    for line in help_text.splitlines():
        words = line.split()
        depth = len(line) - len(line.lstrip())
        if len(words) > 1 and words[0] == "vqt":
            command, indent = words[1], depth
            usage[command] = line
        elif command and words and depth > indent:
            usage[command] += line
        else:
            command = None
    anywhere = "--threads" in help_text and not any("--threads" in u for u in usage.values())
    return {command: ["--threads", str(threads)]
            if anywhere or "--threads" in usage.get(command, "") else []
            for command in ("encrypt", "decrypt", "verify")}


def operations(tools, source, out, threads, password_file, gnupg_home, seven_level):
    """Every command for one source (a folder or a file), in running order;
    later commands read what earlier ones wrote."""
    q = shlex.quote
    name = os.path.basename(source)
    parent = os.path.dirname(source)
    folder = os.path.isdir(source)
    extract = os.path.join(out, "extract")
    target = os.path.join(extract, name)  # where an unpacked copy lands
    ops = []

    vqt = tools["vqt"]
    container = os.path.join(out, name + ".vqt")
    t = tools["vqt_threads"]
    password = ["--password-file", password_file]
    ops += [
        Op("vqt", "encrypt", "pack",
           [vqt, "encrypt"] + t["encrypt"] + password + ["-o", out, "--force", source],
           fresh(container), container),
        Op("vqt", "verify", "check", [vqt, "verify"] + t["verify"] + password + [container],
           nothing),
        Op("vqt", "decrypt", "unpack",
           [vqt, "decrypt"] + t["decrypt"] + password + ["-o", extract, "--overwrite", "all",
                                                          container],
           empty_folder(extract)),
    ]

    streams = os.path.join(out, name + ".z") if not folder else os.path.join(out, "zlib")
    z = tools["zlib"]
    ops += [
        Op(z[0], "deflate", "pack", z[1] + ["deflate", source, streams], fresh(streams), streams),
        Op(z[0], "inflate, check only", "check", z[1] + ["test", streams], nothing),
        Op(z[0], "inflate", "unpack", z[1] + ["inflate", streams, target], empty_folder(extract)),
    ]

    def stream_tool(label, pack, unpack, test=None):
        archive = os.path.join(out, name + (".tar.gz" if folder else ".gz"))
        if folder:
            pack_cmd = "tar -cf - -C %s %s | %s > %s" % (q(parent), q(name), pack, q(archive))
            unpack_cmd = "%s %s | tar -xf - -C %s" % (unpack, q(archive), q(extract))
        else:
            pack_cmd = "%s < %s > %s" % (pack, q(source), q(archive))
            unpack_cmd = "%s %s > %s" % (unpack, q(archive), q(target))
        result = [Op(label, "compress", "pack", sh(pack_cmd), fresh(archive), archive),
                  Op(label, "decompress" + (" | tar -x" if folder else ""), "unpack",
                     sh(unpack_cmd), empty_folder(extract))]
        if test:
            result.append(Op(label, "test", "check", sh("%s %s" % (test, q(archive))), nothing))
        return result

    if tools.get("gzip"):
        ops += stream_tool("gzip -6", "gzip -6 -c", "gzip -dc")
    if tools.get("pigz"):
        p = "pigz -6 -p %d" % threads
        ops += stream_tool(p, p + " -c", "pigz -dc", "pigz -t")

    if tools.get("gpg"):
        gpg = ("gpg --batch --quiet --yes --homedir %s --pinentry-mode loopback "
               "--no-symkey-cache --passphrase-file %s" % (q(gnupg_home), q(password_file)))
        archive = os.path.join(out, name + ".gpg")
        if folder:
            pack_cmd = "tar -cf - -C %s %s | %s --symmetric -z 6 -o %s" % (
                q(parent), q(name), gpg, q(archive))
            unpack_cmd = "%s -d %s | tar -xf - -C %s" % (gpg, q(archive), q(extract))
        else:
            pack_cmd = "%s --symmetric -z 6 -o %s %s" % (gpg, q(archive), q(source))
            unpack_cmd = "%s -o %s -d %s" % (gpg, q(target), q(archive))
        ops += [Op("gpg --symmetric -z 6", "encrypt", "pack", sh(pack_cmd), fresh(archive),
                   archive),
                Op("gpg --symmetric -z 6", "decrypt" + (" | tar -x" if folder else ""),
                   "unpack", sh(unpack_cmd), empty_folder(extract))]

    if tools.get("7z"):
        seven = tools["7z"]
        archive = os.path.join(out, name + ".7z")
        quiet = ["-bd", "-bso0", "-bsp0", "-p" + PASSWORD]
        label = "7z -mx=%d -mmt=%d" % (seven_level, threads)
        ops += [Op(label, "encrypt", "pack",
                   [seven, "a", "-mx=%d" % seven_level, "-mmt=%d" % threads, "-mhe=on"] + quiet +
                   [archive, source],
                   fresh(archive), archive),
                Op(label, "test", "check", [seven, "t"] + quiet + [archive], nothing),
                Op(label, "extract", "unpack", [seven, "x"] + quiet + ["-o" + extract, archive],
                   empty_folder(extract))]
    return ops


def find_tools(build, threads):
    tools = {}
    vqt = os.path.join(build, "cli", "vqt")
    if not os.access(vqt, os.X_OK):
        sys.exit("peer_compare: the build tree has no cli/vqt; build the release tree first "
                 "(see the README)")
    tools["vqt"] = vqt
    tools["vqt_threads"] = vqt_threads(vqt, threads)
    helper = os.path.join(build, "bench", "zlib_files")
    if os.access(helper, os.X_OK):
        tools["zlib"] = ("zlib-6, one stream", [helper])
    else:
        log("note: the build tree has no bench/zlib_files; Python's zlib module stands in "
            "(slower on small files)")
        tools["zlib"] = ("zlib-6, one stream (Python)",
                         [sys.executable, os.path.abspath(__file__), "--zlib"])
    skipped = []
    for name, program in (("gzip", "gzip"), ("pigz", "pigz"), ("gpg", "gpg"), ("7z", "7z")):
        found = shutil.which(program) or (name == "7z" and shutil.which("7za"))
        if found:
            tools[name] = found
        else:
            skipped.append(name)
    return tools, skipped


# ---------------------------------------------------------------------------
# Python stand-in for zlib_files (same streams: zlib header, level 6)

def python_zlib(mode, source, target=None):
    def one(src, dst):
        if mode == "deflate":
            engine = zlib.compressobj(6)
        else:
            engine = zlib.decompressobj()
        sink = open(dst, "wb") if dst and mode != "test" else None
        with open(src, "rb") as f:
            while True:
                piece = f.read(65536)
                if not piece:
                    break
                data = engine.compress(piece) if mode == "deflate" else engine.decompress(piece)
                if sink:
                    sink.write(data)
        tail = engine.flush()
        if sink:
            sink.write(tail)
            sink.close()
        if mode != "deflate" and (not engine.eof or engine.unused_data):
            raise SystemExit("zlib: damaged stream %s" % src)

    if not os.path.isdir(source):
        one(source, target)
        return 0
    for folder, _, names in os.walk(source):
        for n in names:
            src = os.path.join(folder, n)
            rel = os.path.relpath(src, source)
            rel = rel + ".z" if mode == "deflate" else (rel[:-2] if rel.endswith(".z") else rel)
            dst = os.path.join(target, rel) if target else None
            if dst:
                os.makedirs(os.path.dirname(dst), exist_ok=True)
            one(src, dst)
    return 0


# ---------------------------------------------------------------------------
# Report

class Result:
    def __init__(self, op):
        self.op = op
        self.seconds = None  # the fastest run
        self.memory = 0.0  # the largest peak of any run
        self.out_share = None  # compressed size / input size, for "pack"
        self.failed = False

    def add(self, seconds, memory):
        self.seconds = seconds if self.seconds is None else min(self.seconds, seconds)
        self.memory = max(self.memory, memory)


def time_set(runner, ops, set_name, rounds, expected, unpacked):
    """Runs every command of a set once per round, in order (later commands
    read what earlier ones wrote), so that a change of load on a shared
    machine falls on every tool alike. expected: (files, bytes) of the input,
    which every unpacked copy must match."""
    size = expected[1]
    results = [Result(op) for op in ops]
    for round_number in range(rounds):
        for r in results:
            if r.failed:
                continue
            log("%s, round %d: %s %s" % (set_name, round_number + 1, r.op.tool, r.op.action))
            measured = runner.run(r.op.argv, r.op.prepare)
            if measured is None:
                r.failed = True
                continue
            if r.op.kind == "pack":
                r.out_share = tree_stats(r.op.output)[1] / size if size else 0.0
            elif r.op.kind == "unpack":
                got = tree_stats(unpacked)
                if got != expected:
                    log("  wrong output: %d files, %d bytes instead of %d, %d"
                        % (got + expected))
                    r.failed = True
                    continue
            r.add(*measured)
    return results


def fmt_table(headers, rows, markdown):
    if markdown:
        rows = [[c.replace("|", "\\|") for c in r] for r in rows]
        lines = ["| " + " | ".join(headers) + " |",
                 "| " + " | ".join("---" if i < 2 else "---:" for i in range(len(headers))) + " |"]
        lines += ["| " + " | ".join(r) + " |" for r in rows]
        return "\n".join(lines)
    widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h)
              for i, h in enumerate(headers)]
    def line(cells):
        return "  ".join(c.ljust(w) if i < 2 else c.rjust(w)
                         for i, (c, w) in enumerate(zip(cells, widths)))
    return "\n".join([line(headers), line(["-" * w for w in widths])] + [line(r) for r in rows])


def rate(result, size):
    return size / result.seconds / 1e6


def report(sets, threads, tools, skipped, markdown):
    out = []
    today = datetime.date.today().isoformat()
    cores = os.cpu_count()
    header = "%s, %d cores (%s), %d threads for vqt, pigz and 7z" % (
        today, cores, platform.machine(), threads)
    if not any(tools["vqt_threads"].values()):
        header += " (this vqt has no --threads: it used its default)"
    out.append(header + ("\n" if markdown else ""))
    for name, (description, size, results) in sets.items():
        out.append(("**%s**: %s\n" if markdown else "\n%s: %s") % (name, description))
        rows = []
        for r in results:
            if r.failed:
                rows.append([r.op.tool, r.op.action, "failed", "", "", ""])
                continue
            rows.append([r.op.tool, r.op.action, "%.1f" % rate(r, size),
                         "%.1f%%" % (100 * r.out_share) if r.out_share is not None else "",
                         "%.1f" % r.memory, "%.2f" % r.seconds])
        out.append(fmt_table(["tool", "operation", "MB/s", "out", "peak MB", "seconds"],
                             rows, markdown))
        out.append("")
    if skipped:
        out.append("not installed, skipped: %s\n" % ", ".join(skipped))

    # The goals, each figure beside its target.
    def find(set_name, tool_prefix, action):
        for r in sets.get(set_name, (None, 0, []))[2]:
            if not r.failed and r.op.tool.startswith(tool_prefix) and r.op.action == action:
                return r
        return None

    zlib_label = tools["zlib"][0]
    python_zlib_used = tools["zlib"][1][0] == sys.executable
    goals = [
        ("folder", "encrypt vs single-stream deflate", ("vqt", "encrypt"),
         (zlib_label, "deflate"), 1.7),
        ("folder", "encrypt vs pigz -6 -p %d" % threads, ("vqt", "encrypt"),
         ("pigz", "compress"), 1.0),
        ("folder", "verify vs single-stream inflate", ("vqt", "verify"),
         (zlib_label, "inflate, check only"), 1.5),
        ("folder", "decrypt vs pigz -dc | tar -x", ("vqt", "decrypt"),
         ("pigz", "decompress | tar -x"), 1.3),
        ("large", "encrypt vs single-stream deflate", ("vqt", "encrypt"),
         (zlib_label, "deflate"), 1.7),
        ("large", "decrypt vs single-stream inflate", ("vqt", "decrypt"),
         (zlib_label, "inflate"), 1.1),
    ]
    rows = []
    for set_name, what, mine, theirs, target in goals:
        if python_zlib_used and theirs[0] == zlib_label:
            continue  # Python's start and loop would flatter vqt
        a, b = find(set_name, *mine), find(set_name, *theirs)
        if not a or not b:
            continue
        speedup = b.seconds / a.seconds
        rows.append([set_name, what, "%.2fx" % speedup,
                     ("> %.1fx" if target == 1.0 else ">= %.1fx") % target,
                     "met" if (speedup > target if target == 1.0 else speedup >= target)
                     else "not met"])
    vqt_peak = [r.memory for (_, _, results) in sets.values() for r in results
                if not r.failed and r.op.tool == "vqt"]
    if vqt_peak:
        rows.append(["all", "vqt peak memory", "%.1f MB" % max(vqt_peak),
                     "< %d MB" % VQT_MEMORY_LIMIT_MB,
                     "met" if max(vqt_peak) < VQT_MEMORY_LIMIT_MB else "not met"])
    out.append(("**Targets**\n" if markdown else "targets:"))
    out.append(fmt_table(["set", "ratio", "measured", "target", ""], rows, markdown))
    if python_zlib_used:
        out.append("\nThe ratios against single-stream zlib need bench/zlib_files in the build "
                   "tree; they are left out.")
    return "\n".join(out)


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(
        description="Times vqt against zlib, gzip, pigz, gpg and 7z on one corpus.")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"),
                        help="the optimised native build tree (default: build/release)")
    parser.add_argument("--corpus", help="time this folder instead of the generated one")
    parser.add_argument("--large", help="time this file instead of the generated large file")
    parser.add_argument("--large-mb", type=int, default=256,
                        help="size of the generated large file in MiB (0: no large file)")
    parser.add_argument("--small-files", type=int, default=20000,
                        help="number of small files in the generated folder")
    parser.add_argument("--threads", type=int, default=os.cpu_count(),
                        help="threads for vqt, pigz and 7z (default: all cores)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="runs of each command; the fastest counts")
    parser.add_argument("--7z-level", dest="seven_level", type=int, default=1,
                        choices=range(0, 10), metavar="0..9", help="7z level (default: 1)")
    parser.add_argument("--markdown", action="store_true", help="print Markdown tables")
    parser.add_argument("--workdir", help="folder for the temporary files (default: TMPDIR)")
    parser.add_argument("--measure-child", nargs=argparse.REMAINDER, help=argparse.SUPPRESS)
    parser.add_argument("--zlib", nargs="+", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.measure_child:
        memory_file, argv = args.measure_child[0], args.measure_child[1:]
        return measure_child(memory_file, argv[1:] if argv[:1] == ["--"] else argv)
    if args.zlib:
        return python_zlib(*args.zlib)
    if args.threads < 1 or args.repeat < 1 or args.large_mb < 0 or args.small_files < 0:
        parser.error("--threads and --repeat must be at least 1, sizes not negative")
    for given in (args.corpus, args.large):
        if given and not os.path.exists(given):
            parser.error("%s does not exist" % given)

    tools, skipped = find_tools(os.path.abspath(args.build), args.threads)
    for name in skipped:
        log("note: %s is not installed; skipped" % name)

    work = tempfile.mkdtemp(prefix="tarnvault-peers-", dir=args.workdir)
    gnupg_home = os.path.join(work, "gnupg")
    try:
        os.makedirs(gnupg_home, mode=0o700)
        if tools.get("gpg") and shutil.which("gpgconf"):
            # The agent starts now, not on gpg's clock.
            subprocess.run(["gpgconf", "--homedir", gnupg_home, "--launch", "gpg-agent"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        password_file = os.path.join(work, "password.txt")
        with open(password_file, "w") as f:
            f.write(PASSWORD + "\n")
        content = Content(10)
        sources = {}
        if args.corpus:
            sources["folder"] = (os.path.abspath(args.corpus), "the folder given")
        else:
            log("making the folder: mixed files and %d small files" % args.small_files)
            path = os.path.join(work, "corpus", "folder")
            make_folder(path, args.small_files, content)
            sources["folder"] = (path, "text, records, incompressible files and {:,} small "
                                       "files".format(args.small_files))
        if args.large:
            sources["large"] = (os.path.abspath(args.large), "the file given")
        elif args.large_mb:
            log("making the large file: %d MiB" % args.large_mb)
            path = os.path.join(work, "corpus", "large.bin")
            make_large(path, args.large_mb * MiB, content)
            sources["large"] = (path, "one file of text, records and incompressible blocks")

        runner = Runner(work)
        sets = {}
        for set_name, (source, description) in sources.items():
            files, size = tree_stats(source)
            description = "%s; %s, %.1f MB" % (
                description, "1 file" if files == 1 else "{:,} files".format(files), size / 1e6)
            out = os.path.join(work, "out-" + set_name)
            os.makedirs(out)
            ops = operations(tools, source, out, args.threads, password_file, gnupg_home,
                             args.seven_level)
            results = time_set(runner, ops, set_name, args.repeat, (files, size),
                               os.path.join(out, "extract", os.path.basename(source)))
            shutil.rmtree(out, ignore_errors=True)
            sets[set_name] = (description, size, results)
        print(report(sets, args.threads, tools, skipped, args.markdown))
        failures = sum(r.failed for (_, _, results) in sets.values() for r in results)
        return 1 if failures else 0
    finally:
        if tools.get("gpg") and shutil.which("gpgconf"):
            # Ends the agent gpg started for this home folder, and only it.
            subprocess.run(["gpgconf", "--homedir", gnupg_home, "--kill", "gpg-agent"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
