# The project's interface: make deps | build | test | run | bench | clean

JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
ARGS    ?=
NINJA   := $(shell command -v ninja 2>/dev/null)
ifneq ($(NINJA),)
export CMAKE_GENERATOR := Ninja
endif

CHECK_DIR   := build/check
RELEASE_DIR := build/release

.PHONY: all deps build build-check test run bench clean

all: build

deps:
	@scripts/install-deps.sh

# Configure a preset only once; afterwards the build tool re-runs CMake itself
# when a CMake file changes.
$(CHECK_DIR)/CMakeCache.txt:
	cmake --preset check
$(RELEASE_DIR)/CMakeCache.txt:
	cmake --preset release

build: deps $(RELEASE_DIR)/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

build-check: deps $(CHECK_DIR)/CMakeCache.txt
	cmake --build --preset check -j $(JOBS)

test: build-check
	ctest --preset check -j $(JOBS)

# The demo project, packed into a bigfile whenever its sources or the packer
# change (a second make, once the build has made the packer), then started.
# The bigfile is passed by a relative path: the engine's command line reads a
# token starting with '/' as an option.
DEMO_BF      := $(RELEASE_DIR)/demo.bf
DEMO_SOURCES := $(wildcard demo/*)
BFWRITER     := $(RELEASE_DIR)/tools/bfwriter

run: build
	@$(MAKE) --no-print-directory $(DEMO_BF)
	$(RELEASE_DIR)/src/app/zem $(DEMO_BF) $(ARGS)

$(DEMO_BF): $(DEMO_SOURCES) $(BFWRITER)
	$(BFWRITER) pack demo demo/manifest.txt $@

.DELETE_ON_ERROR:

bench: build
	@set -e; for b in $(RELEASE_DIR)/bench/*_bench; do echo "== $$b"; $$b; done

clean:
	rm -rf build
