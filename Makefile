# The project's interface: make deps | build | test | tsan | run | bench | fuzz | clean
# (the presets build with Ninja, which `make deps` installs).

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
ARGS    ?=

CHECK_DIR   := build/check
RELEASE_DIR := build/release
TSAN_DIR    := build/tsan

.PHONY: all deps build build-check test tsan run bench fuzz clean

all: build

deps:
	@scripts/install-deps.sh

# Configure a preset only once; afterwards the build tool re-runs CMake itself
# when a CMake file changes.
$(CHECK_DIR)/CMakeCache.txt:
	cmake --preset check
$(RELEASE_DIR)/CMakeCache.txt:
	cmake --preset release
$(TSAN_DIR)/CMakeCache.txt:
	cmake --preset tsan

# The release program and tools (not the benchmarks: `make bench` builds them).
build: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build --preset release -j $(JOBS) --target zem bfwriter demobf wpad-feed

build-check: deps $(CHECK_DIR)/CMakeCache.txt
	cmake --build --preset check -j $(JOBS)

test: build-check
	ctest --preset check -j $(JOBS)

# The tests labelled for threads, built with ThreadSanitizer.
tsan: deps $(TSAN_DIR)/CMakeCache.txt
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)

# The demo project with its world (tools/world/demo_world.h), packed into a
# bigfile whenever its sources or the packer change (a second make, once the
# build has made the packer), then started on the demo's world list.
# The bigfile is passed by a relative path: the engine's command line reads a
# token starting with '/' as an option.
DEMO_BF      := $(RELEASE_DIR)/demo.bf
DEMO_SOURCES := $(wildcard demo/*)
DEMOBF       := $(RELEASE_DIR)/tools/demobf
DEMO_LIST    := /wol:2A000001
# A program joining a session (ARGS with /joinsession) may run beside the
# host on the same machine: the program runs once per runtime folder, so the
# joiner takes one of its own (docs/online.md).
JOINER_RUNTIME := $(abspath $(RELEASE_DIR)/joiner-runtime)
RUN_ENV        := $(if $(findstring /joinsession,$(ARGS)),XDG_RUNTIME_DIR=$(JOINER_RUNTIME))

run: build
	@$(MAKE) --no-print-directory $(DEMO_BF)
	$(if $(RUN_ENV),@mkdir -p -m 700 $(JOINER_RUNTIME))
	$(RUN_ENV) $(RELEASE_DIR)/src/app/zem $(DEMO_BF) $(DEMO_LIST) $(ARGS)

$(DEMO_BF): $(DEMO_SOURCES) $(DEMOBF)
	$(DEMOBF) demo demo/manifest.txt $@

.DELETE_ON_ERROR:

bench: build
	@scripts/install-deps.sh bench
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	@set -e; for b in $(RELEASE_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

# Every fuzz target, built with clang, libFuzzer, ASan and UBSan in
# build/fuzz, run for FUZZ_SECONDS each (FUZZ_TARGETS: a few of them only);
# fails when a target crashes, keeping the input under build/fuzz.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=

fuzz:
	@scripts/install-deps.sh fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tools/fuzz/run-fuzz.sh $(FUZZ_TARGETS)

clean:
	rm -rf build
