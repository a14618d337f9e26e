# The two commands a new user needs: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CLANG_ASAN_BUILD ?= build-clang-asan
TSAN_BUILD ?= build-tsan
FUZZ_SECONDS ?= 20
# The bundle generator runs under it too, at build time.
TSAN_OPTIONS := suppressions=$(CURDIR)/tools/tsan.supp halt_on_error=1 second_deadlock_stack=1
LSAN_OPTIONS := suppressions=$(CURDIR)/tools/lsan.supp
GENERATOR := $(shell command -v ninja >/dev/null 2>&1 && echo Ninja || echo "Unix Makefiles")
# Every tree compiles each target's sources a few at a time in one unit (about
# a third less compile time from scratch); UNITY=OFF compiles file by file.
UNITY ?= ON
UNITY_FLAGS := -DCMAKE_UNITY_BUILD=$(UNITY)
# The trees built only to be tested (the sanitizer trees, and the GCC tree with
# CI_BUILD=1) link with lld where it is installed (tools/packages.txt): their
# test programs link several times faster than with the default linker.
LLD := $(if $(shell command -v ld.lld 2>/dev/null),-fuse-ld=lld)
FAST_LINK = -DCMAKE_EXE_LINKER_FLAGS=$(LLD) -DCMAKE_SHARED_LINKER_FLAGS=$(LLD)
# The sanitizer trees are built for checking, not for stepping through: line
# tables are enough for their reports; they leave the benchmarks out, and the
# whole-game tests, which they do not run. The ThreadSanitizer tree compiles
# the test programs' own sources at -O0 (a third less time than -O1); the code
# under test keeps -O1.
# The clang tree's programs are linked at a fixed address (-no-pie): its
# instrumented programs carry some 25 MB of relocations each otherwise, which
# every link writes and every start applies.
# tools/run-fuzzers.sh configures the clang tree the same way.
CLANG_ASAN_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only \
    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DBOWLING_SANITIZE=ON -DBOWLING_FUZZ=ON -DBOWLING_MEMTRACK=OFF \
    -DBOWLING_BENCHMARKS=OFF -DBOWLING_SLOW_TESTS=OFF -DBOWLING_TEST_PER_PROGRAM=ON \
    $(UNITY_FLAGS) "-DCMAKE_EXE_LINKER_FLAGS=$(LLD) -no-pie" -DCMAKE_SHARED_LINKER_FLAGS=$(LLD)
TSAN_FLAGS = -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DBOWLING_TSAN=ON -DBOWLING_MEMTRACK=OFF \
    -DBOWLING_BENCHMARKS=OFF -DBOWLING_SLOW_TESTS=OFF -DBOWLING_TEST_PER_PROGRAM=ON -DBOWLING_TEST_CXX_FLAGS=-O0 \
    $(UNITY_FLAGS) $(FAST_LINK)

# CI_BUILD=1 (.ci/run): the GCC tree is built once to be tested and thrown away,
# so line tables are enough for its reports, the code under test is optimised
# lightly (-O1: a quarter less compile time; the drawing and the physics are
# Debian's libraries) and the test programs' own sources not at all and
# without debug information (mostly GoogleTest's templates: a fifth to a
# quarter less time than -Og -g1). It builds the libraries, the programs, the
# benchmarks and the whole-game tests, and runs the whole games and the
# benchmarks' quick modes: the quick test programs are built and run in the
# clang tree under the sanitizers. The ThreadSanitizer tree (GCC) builds them
# all too, so GCC compiles every test `make test` builds, and runs the tests of
# the code that starts threads (label "threads"). Locally `make test` keeps the
# full debug information `make run` wants and a ctest entry per test, and runs
# them all, as `make test-tsan` does under ThreadSanitizer.
BUILD_FLAGS ?=
TSAN_SCOPE ?= all
ifeq ($(CI_BUILD),1)
BUILD_FLAGS += "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" \
    "-DBOWLING_TEST_CXX_FLAGS=-O0 -g0" -DBOWLING_QUICK_TESTS=OFF $(FAST_LINK)
TSAN_SCOPE := threads
else ifeq ($(TSAN_SCOPE),threads)
TSAN_TARGET := --target threaded_tests
endif
ifeq ($(TSAN_SCOPE),threads)
TSAN_CTEST := -L threads
endif

.PHONY: deps configure build run test check-includes test-asan test-clang-asan fuzz test-tsan clean

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt: | deps
	cmake -S . -B $(BUILD) -G "$(GENERATOR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo $(UNITY_FLAGS) $(BUILD_FLAGS)

configure: deps $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@tools/run.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure --timeout 300 -j $(JOBS) $(CTEST_ARGS)

# Each source compiles on its own, as without unity (the units hide a missing
# include): a syntax-only pass with clang over the configured tree's sources,
# far cheaper than a tree built without unity.
check-includes: configure
	tools/check-includes.sh $(BUILD) $(JOBS)

# The GL driver renders on the calling thread here: its worker threads coming and
# going while LeakSanitizer stops the world can crash the leak check.
test-asan: deps
	@[ -f $(ASAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(ASAN_BUILD) -G "$(GENERATOR)" \
	    -DCMAKE_BUILD_TYPE=Debug -DBOWLING_SANITIZE=ON -DBOWLING_MEMTRACK=OFF $(UNITY_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=$(LSAN_OPTIONS) LP_NUM_THREADS=0 ctest --output-on-failure --timeout 300 -j $(JOBS) -LE slow $(CTEST_ARGS)

# The same under clang, whose undefined-behaviour checks go further (float to
# int conversions, ...). The build also holds the fuzzers: `make fuzz` runs
# each for FUZZ_SECONDS.
test-clang-asan: deps
	@[ -f $(CLANG_ASAN_BUILD)/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $(CLANG_ASAN_BUILD) \
	    -G "$(GENERATOR)" $(CLANG_ASAN_FLAGS)
	cmake --build $(CLANG_ASAN_BUILD) -j $(JOBS)
	cd $(CLANG_ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=$(LSAN_OPTIONS) LP_NUM_THREADS=0 \
	    ctest --output-on-failure --timeout 300 -j $(JOBS) -LE 'slow|fuzz' --repeat until-pass:2 $(CTEST_ARGS)

fuzz: deps
	LSAN_OPTIONS=$(LSAN_OPTIONS) FUZZ_BUILD=$(CLANG_ASAN_BUILD) FUZZ_JOBS=$(JOBS) tools/run-fuzzers.sh $(FUZZ_SECONDS)

# The suite without the long whole-game runs under ThreadSanitizer (with
# TSAN_SCOPE=threads only the tests labelled "threads"); the suppressions name
# only libraries built without it.
test-tsan: deps
	@[ -f $(TSAN_BUILD)/CMakeCache.txt ] || cmake -S . -B $(TSAN_BUILD) -G "$(GENERATOR)" $(TSAN_FLAGS)
	TSAN_OPTIONS="$(TSAN_OPTIONS)" cmake --build $(TSAN_BUILD) -j $(JOBS) $(TSAN_TARGET)
	cd $(TSAN_BUILD) && TSAN_OPTIONS="$(TSAN_OPTIONS)" ctest --output-on-failure --timeout 300 -j $(JOBS) \
	    $(TSAN_CTEST) -LE 'slow|fuzz' $(CTEST_ARGS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(CLANG_ASAN_BUILD) $(TSAN_BUILD)
