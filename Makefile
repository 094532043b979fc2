# SPDX-License-Identifier: GPL-2.0-or-later
# Shorthands for build.sh, for machines that have make.
.PHONY: all build run test quick-test bench clean

all: build

build:
	sh build.sh build

run:
	sh build.sh run

test:
	sh build.sh test

# The tests once, without the sanitizer run.
quick-test:
	sh build.sh quick-test

# Benchmarks against mpv and ffmpeg (about 15 minutes; see bench/README.md).
bench: build
	python3 bench/run_bench.py

# The Debian package, built in build-deb without the tests (see README.md,
# "Installing"). Its files carry the commit's date (SOURCE_DATE_EPOCH, unless
# the environment sets it), so the same commit gives the same package.
.PHONY: deb
deb:
	sh scripts/install-deps.sh
	cmake -S . -B build-deb -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
	cmake --build build-deb -j$$(nproc)
	cd build-deb && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct 2>/dev/null || echo 1)} cpack -G DEB

# Long checks, outside the everyday test run (see README.md, "Long checks").
.PHONY: fuzz fuzz-ipc soak sanitize realworld check-package check-reproducible

# The whole hostile-media corpus: every damaged file opened through the open
# command of the real main window, played and stepped, each in a child
# process with a watchdog.
fuzz: build
	cd build/tests && QT_QPA_PLATFORM=offscreen VIDOMIRA_FUZZ_ALL=1 ./test_hostile_media corpus

# The messages between the program and its engine process, each fuzz target
# run for FUZZ_SECONDS (10 minutes unless told) with libFuzzer, in build-fuzz.
FUZZ_SECONDS ?= 600
fuzz-ipc:
	sh scripts/install-deps.sh
	sh scripts/fuzz-ipc.sh $(FUZZ_SECONDS)

# Every video of the real-world corpus (phones, cameras, DVDs, old PCs,
# editing software), each walked through with the bar in a child process and
# compared frame by frame with what ffmpeg decodes.
realworld: build
	cd build/tests && QT_QPA_PLATFORM=offscreen VIDOMIRA_REAL_WORLD_ALL=1 ./test_real_world_media

# 500 cycles of open, play, step, capture, save, About and "I know" in one
# process, with its memory and open file descriptors before and after.
soak: build
	cd build/tests && QT_QPA_PLATFORM=offscreen VIDOMIRA_SOAK_CYCLES=500 ./test_soak soak

# Every test built with AddressSanitizer and UndefinedBehaviorSanitizer, in
# build-sanitize (make test runs this too, after the plain run).
sanitize:
	sh scripts/install-deps.sh
	cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVIDOMIRA_SANITIZE=ON >/dev/null
	cmake --build build-sanitize -j$$(nproc)
	cd build-sanitize && ctest --output-on-failure

# The package built, checked by lintian, installed, run and removed.
check-package:
	sh scripts/check-package.sh

# Two builds of the commit in two folders give the same executables and the
# same package.
check-reproducible:
	sh scripts/check-reproducible.sh

clean:
	rm -rf build build-sanitize build-deb
