# The commands of the README, plus the sanitizer runs of the same suite.
#   make run    build the engine alone and start it on its ready default
#               (127.0.0.1:2121); it needs neither Qt, an X server nor the
#               test and packaging tools
#   make admin  build the administration program (and the engine it may
#               start) and run it on a display against this machine's engine,
#               or the one of ./var when none is registered
#   make test   build everything and run every test through ctest; as root
#               this includes installing the Debian package into the
#               system and removing it again (tests/e2e/test_package.py);
#               ends with the skipped tests and why (scripts/skipped-tests)
#   make package  the Debian package (.deb) of both programs, in $(BUILD)
#   make asan   the suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   make tsan   the suite under ThreadSanitizer
#   make fuzz   every libFuzzer target of tests/fuzz for FUZZ_SECONDS each
#               (clang build in build-fuzz; see scripts/run-fuzz)
# Each installs missing Debian packages first (scripts/install-deps; apt
# runs only when a package is missing, and waits for the package system's
# lock when another package manager holds it).

BUILD    ?= build
SANITIZE ?=
JOBS     ?= $(shell nproc)
CTEST_ARGS ?=
FUZZ_SECONDS  ?= 600
FUZZ_PARALLEL ?= 3
FUZZ_TARGETS  ?=

export ASAN_OPTIONS  ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS  ?= print_suppressions=0:suppressions=$(CURDIR)/tests/support/lsan_qt.supp
export TSAN_OPTIONS  ?= halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/support/tsan_qt.supp

.PHONY: all deps engine-deps configure build engine test asan tsan fuzz run admin package clean

all: build

deps:
	@scripts/install-deps

engine-deps:
	@scripts/install-deps --engine

CONFIGURE = cmake -S . -B $(BUILD) -G Ninja -DZORA_SANITIZE=$(SANITIZE) >/dev/null

configure: deps
	$(CONFIGURE)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what each program needs: a first `make run` installs only what the
# engine needs and does not wait for the test programs.
engine: engine-deps
	$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target zoradsvc

package: configure
	cmake --build $(BUILD) -j $(JOBS) --target zora_package_contents
	cd $(BUILD) && cpack -G DEB

# Ends with the count of the tests that were skipped and why (not as root,
# a missing tool), which ctest's "100% tests passed" does not say.
TEST_RESULTS = $(abspath $(BUILD))/test-results.xml

test: build
	@rm -f $(TEST_RESULTS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit $(TEST_RESULTS) $(CTEST_ARGS); \
	  status=$$?; /usr/bin/python3 scripts/skipped-tests $(TEST_RESULTS); exit $$status

asan:
	$(MAKE) test BUILD=build-asan SANITIZE=address

tsan:
	$(MAKE) test BUILD=build-tsan SANITIZE=thread

fuzz:
	@scripts/install-deps --fuzz
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_PARALLEL=$(FUZZ_PARALLEL) JOBS=$(JOBS) scripts/run-fuzz $(FUZZ_TARGETS)

run: engine
	scripts/run-engine $(BUILD)

admin: configure
	cmake --build $(BUILD) -j $(JOBS) --target zoraserver zoradsvc
	scripts/run-admin $(BUILD)

clean:
	rm -rf build build-asan build-tsan build-fuzz
