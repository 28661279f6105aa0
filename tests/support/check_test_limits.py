#!/usr/bin/env python3
"""Every test of the build has a limit of its own.

    check_test_limits.py CTEST BUILD_DIR

Lists the build's tests with `ctest --show-only=json-v1` and fails, naming
them, when any has no TIMEOUT property (ctest would then let it run for
ever, or until the CI's cut-off, should it hang).
"""
import json
import subprocess
import sys


def main():
    ctest, build = sys.argv[1], sys.argv[2]
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             stdout=subprocess.PIPE, check=True, timeout=120).stdout
    tests = json.loads(listing)["tests"]
    unlimited = [t["name"] for t in tests
                 if not any(p["name"] == "TIMEOUT" and float(p["value"]) > 0
                            for p in t.get("properties", []))]
    if not tests:
        print("ctest lists no tests in %s" % build)
        return 1
    for name in unlimited:
        print("no TIMEOUT: %s" % name)
    return 1 if unlimited else 0


if __name__ == "__main__":
    sys.exit(main())
