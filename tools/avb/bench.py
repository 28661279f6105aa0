#!/usr/bin/env python3
"""Benchmark of the AVB script's after_sign (not a test).

Builds a burning-image folder whose vbmeta lists images of about the given
size in all (a 16 MiB boot and a 16 MiB recovery partition, the rest a
vendor partition), each with its footer, then in one run, interleaved and
repeated, times:
  after_sign  lua53.exe qvl_avb_enc.lua after_sign img folder key.pem
against the floor: `sha256sum` over the listed images plus one copy of them
(`cp`), the bytes after_sign must hash and write. Prints the median and
best wall-clock times, their ratios to the floor, the CPU seconds and the
peak RSS of each (GNU time; before every job a sync, so none pays for the
writes of the one before, and a read of its inputs, so each reads them from
the page cache) against the goal: after_sign within 2x of the floor.

usage: tools/avb/bench.py [BUILD_DIR] [MiB] [ROUNDS]
"""
import hashlib
import importlib.util
import os
import shutil
import statistics
import struct
import sys
import tempfile

MIB = 1 << 20
GOAL = 2.0


def load_packer_bench():
    """The measuring helpers of the packer's benchmark (run, warm, random_file):
    both benchmarks measure their jobs the same way."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "imagepack", "bench.py")
    spec = importlib.util.spec_from_file_location("packer_bench", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


PACKER_BENCH = load_packer_bench()
run, warm, random_file = PACKER_BENCH.run, PACKER_BENCH.warm, PACKER_BENCH.random_file


def sign(folder, names, key):
    """Footers and a sealed vbmeta in the script's format, written here from
    its description, so the first after_sign re-signs a signed folder."""
    kh = hashlib.sha256(open(key, "rb").read()).digest()
    body = "QVLAVB 1\nkey %s\n" % kh.hex()
    for name in names:
        path = os.path.join(folder, name + ".PARTITION")
        digest = hashlib.sha256()
        size = 0
        with open(path, "rb") as f:
            while True:
                piece = f.read(8 * MIB)
                if not piece:
                    break
                digest.update(piece)
                size += len(piece)
        with open(path, "ab") as f:
            f.write(b"QVLAVBF1" + struct.pack("<Q", size) + digest.digest() + kh[:16])
        body += "image %s %d %s\n" % (name, size, digest.hexdigest())
    with open(os.path.join(folder, "vbmeta.PARTITION"), "w") as f:
        f.write(body + "seal %s\n" % hashlib.sha256(body.encode()).hexdigest())


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "build")
    mib = int(sys.argv[2]) if len(sys.argv) > 2 else 64
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    bin_dir = os.path.abspath(os.path.join(build, "app", "bin"))
    lua, script = os.path.join(bin_dir, "lua53.exe"), os.path.join(bin_dir, "avb", "qvl_avb_enc.lua")
    work = tempfile.mkdtemp(prefix="ks-avbbench.")
    try:
        folder = os.path.join(work, "work")
        copies = os.path.join(work, "copies")
        os.mkdir(folder)
        key = os.path.join(work, "avb.pem")
        with open(key, "w") as f:
            f.write("-----BEGIN PRIVATE KEY-----\nbench\n-----END PRIVATE KEY-----\n")
        sizes = (("boot", 16 * MIB), ("recovery", 16 * MIB), ("vendor", mib * MIB - 32 * MIB))
        for name, size in sizes:
            random_file(os.path.join(folder, name + ".PARTITION"), size)
        random_file(os.path.join(folder, "bootloader.PARTITION"), MIB)  # not listed: not read
        names = [name for name, _ in sizes]
        sign(folder, names, key)
        images = [os.path.join(folder, name + ".PARTITION") for name in names]
        jobs = {
            "sha256sum": lambda: run(["sha256sum"] + images),
            "copy": lambda: run(["cp"] + images + [copies]),
            # As the workflows run it, with absolute paths (run() keeps the
            # working folder, which a Lua script does not depend on).
            "after_sign": lambda: run([lua, script, "after_sign", "img", folder, key]),
        }
        results = {name: [] for name in jobs}
        for _ in range(rounds):
            for name, job in jobs.items():
                shutil.rmtree(copies, ignore_errors=True)
                os.mkdir(copies)
                warm(images)
                results[name].append(job())
        shutil.rmtree(copies, ignore_errors=True)

        def wall(name, pick):
            return pick([r[0] for r in results[name]])

        median, best = statistics.median, min
        floor = wall("sha256sum", median) + wall("copy", median)
        best_floor = wall("sha256sum", best) + wall("copy", best)
        listed = sum(os.path.getsize(p) for p in images)
        print("listed images %.1f MiB (%s), %d rounds, load %.1f %.1f %.1f on %d cores"
              % (listed / MIB, ", ".join("%s %d MiB" % (n, s // MIB) for n, s in sizes), rounds, *os.getloadavg(),
                 os.cpu_count()))
        print("floor (median): sha256sum %.3f s + copy %.3f s = %.3f s; best of each: %.3f s"
              % (wall("sha256sum", median), wall("copy", median), floor, best_floor))
        ratio = wall("after_sign", median) / floor
        print("after_sign: wall %.3f s (ratio %.2f), best %.3f s (ratio %.2f), cpu %.3f s, peak RSS %.1f MiB: "
              "goal (ratio <= %.1f) %s"
              % (wall("after_sign", median), ratio, wall("after_sign", best), wall("after_sign", best) / best_floor,
                 median([r[1] for r in results["after_sign"]]), max(r[2] for r in results["after_sign"]), GOAL,
                 "met" if ratio <= GOAL else "NOT met"))
        return 0 if ratio <= GOAL else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
