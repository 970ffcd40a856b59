# The two commands: `make run` and `make test`. Both install what is missing first.
# The 32-bit tree is the product; the 64-bit tree builds and tests the same sources beside it.
BUILD ?= build
JOBS ?= $(shell nproc)
ARCH ?= x86
ARCHES := x86 x64
TREE_x86 := $(BUILD)
TREE_x64 := $(BUILD)/x64
TOOLCHAIN_x86 := cmake/mingw-i686.cmake
TOOLCHAIN_x64 := cmake/mingw-x86_64.cmake
prefix_of = $(abspath $(TREE_$(1)))/wineprefix
server_of = WINEPREFIX=$(call prefix_of,$(1)) wineserver
serve = WINEPREFIX=$(call prefix_of,$(1)) WINEDEBUG=-all sh -c 'wineserver -p && wine cmd /c exit' \
    </dev/null >/dev/null 2>&1
WERROR_VALUE := $(if $(CI),ON,OFF)
WERROR := -DK2_WERROR=$(WERROR_VALUE)
CMAKE_FLAGS := -DCMAKE_BUILD_TYPE=Release $(WERROR)
# The 64-bit tree's cross-architecture tests use the 32-bit tree too.
CMAKE_FLAGS_x64 := -DK2_X86_BUILD_DIR=$(abspath $(TREE_x86))
# Beside the two: the portable code built natively with the sanitizers and its fuzz harnesses,
# and the 32-bit Windows build made by clang as a second compiler.
HOST := $(BUILD)/host
CLANG := $(BUILD)/clang
TREE_host := $(HOST)
TREE_clang := $(CLANG)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
# `make install`: PREFIX is where the package is to live, DESTDIR a staging root put in front of
# it, as the GNU coding standards have them; the package's paths name PREFIX only.
# Any path, spaces and quotes included: the recipe reads both from its environment, never from
# its own text.
PREFIX ?= $(BUILD)/install
DESTDIR ?=
export PREFIX DESTDIR
# The setup and the benchmarks build in one tree alone: its make runs -j$(JOBS) of its own, not as
# a sub-make sharing a parent make's jobserver.
CMAKE_BUILD := env -u MAKEFLAGS -u MAKELEVEL cmake --build
# $(call configure_tree,TREE,ARGUMENTS): configures a new tree with the arguments; a tree configured
# before is only brought to this run's warnings-as-errors setting (from the source its cache names),
# so that CI=true always holds.
configure_tree = if [ ! -f $(1)/CMakeCache.txt ]; then cmake -B $(1) $(2); \
    elif ! grep -qx 'K2_WERROR:BOOL=$(WERROR_VALUE)' $(1)/CMakeCache.txt; then \
    cmake $(1) $(WERROR) >/dev/null; fi
CONFIGURE_x86 := -S . -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_x86) $(CMAKE_FLAGS)
CONFIGURE_x64 := -S . -DCMAKE_TOOLCHAIN_FILE=$(TOOLCHAIN_x64) $(CMAKE_FLAGS) $(CMAKE_FLAGS_x64)
CONFIGURE_host := -S tests/host -DCMAKE_CXX_COMPILER=clang++ $(WERROR)
CONFIGURE_clang := -S . -DCMAKE_TOOLCHAIN_FILE=cmake/clang-i686.cmake $(CMAKE_FLAGS)
# Every tree that builds at once shares JOBS compilers: its own make runs as a sub-make of one
# make started with -j$(JOBS), whose jobserver it takes its jobs from. TARGETS, when given, names
# what a tree builds (all of it by default).
IN_PARALLEL := $(MAKE) --no-print-directory -j$(JOBS)
TARGETS ?=
# The sources clang-format keeps: `make format` applies it, `make format-check` (CI) checks it.
FORMATTED := git ls-files -z '*.cpp' '*.h'

.PHONY: all bootstrap configure build host clang installer prefix build-and-prefix run test fuzz \
        bench install crash-report format format-check clean

all: build

bootstrap:
	@tools/bootstrap.sh

configure: configure-x86 configure-x64

configure-%: bootstrap
	@$(call configure_tree,$(TREE_$*),$(CONFIGURE_$*))

tree-%: configure-%
	+@$(MAKE) --no-print-directory -C $(TREE_$*) $(TARGETS)

# Both trees at once; the build fails when either does.
build: bootstrap
	@$(IN_PARALLEL) tree-x86 tree-x64

host: bootstrap
	@$(IN_PARALLEL) tree-host

clang: bootstrap
	@$(IN_PARALLEL) tree-clang

# Kelvarn 2's setup program, build/installer/Kelvarn2-Setup-<version>.exe. GAME_MODULES=<folder>
# names the folder of the game's own five modules, which it then ships (kept by the tree until
# given again; GAME_MODULES= goes back to the demo's). Given, it is in the recipe's environment.
installer: configure
	$(if $(filter-out undefined,$(origin GAME_MODULES)),@folder=$$([ -z "$$GAME_MODULES" ] || \
	    realpath -ms -- "$$GAME_MODULES") && \
	    cmake $(TREE_x86) -DK2_GAME_MODULES_DIR="$$folder" >/dev/null)
	$(CMAKE_BUILD) $(TREE_x86) --target installer -j$(JOBS)

prefix: bootstrap
	@tools/wineprefix.sh $(call prefix_of,x86) & x64=$$!; \
	tools/wineprefix.sh $(call prefix_of,x64); x86=$$?; wait $$x64 && exit $$x86

# The Wine prefixes are made while the trees build.
build-and-prefix: bootstrap
	@$(IN_PARALLEL) tree-x86 tree-x64 prefix

run: build-and-prefix
	cd $(TREE_$(ARCH))/bin && WINEPREFIX=$(call prefix_of,$(ARCH)) WINEDEBUG=-all wine Kelvarn2.exe

# Every build and the prefixes at once, each build's output whole when it is done; then both
# suites at once: the 32-bit one reports as it runs, the 64-bit one when it is done. Here the trees
# beside the 32-bit one are built, so their entries fail rather than skip when a program is missing.
# Each tree's prefix keeps one Wine server and its system programs through the run, started with
# none of ctest's descriptors: those that an entry's first program starts hold that entry's output
# pipe, and ctest would count the entry as running until the prefix's last program of the whole run
# ended.
test: bootstrap
	@$(IN_PARALLEL) --output-sync=target tree-x86 tree-x64 tree-host tree-clang prefix
	@$(call serve,x86); $(call serve,x64); \
	cd $(TREE_x64) && env -u DISPLAY ctest --output-on-failure -j$(JOBS) >ctest.log 2>&1 & x64=$$!; \
	(cd $(TREE_x86) && env -u DISPLAY K2_ALL_TREES=1 ctest --output-on-failure -j$(JOBS)); x86=$$?; \
	wait $$x64; x64=$$?; echo "== x64 ($(TREE_x64))"; cat $(TREE_x64)/ctest.log; \
	$(call server_of,x86) -k; $(call server_of,x64) -k; \
	[ $$x86 -eq 0 ] && [ $$x64 -eq 0 ]

# FUZZ_SECONDS per harness, FUZZ_JOBS harnesses at a time; a fault found is kept as a reproducer
# beside the harness's seeds in tests/fuzz/corpus/.
fuzz: host
	tools/fuzz.sh --reproducers $(HOST) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: build prefix
	$(CMAKE_BUILD) $(TREE_x86) --target benchmarks -j$(JOBS)
	env -u DISPLAY tools/run-benchmarks.sh $(TREE_x86)

# One package for both architectures (cmake/Install.cmake places each), built from what it holds
# alone: the library and the programs that ship (cmake/Shipped.cmake) with their debug files,
# and the crash report reader; no test, fixture, demo module or benchmark.
install: bootstrap
	@$(IN_PARALLEL) tree-x86 tree-x64 TARGETS=k2_package
	prefix=$$(realpath -ms -- "$$PREFIX") && \
	$(foreach a,$(ARCHES),cmake --install $(TREE_$(a)) --prefix "$$prefix" &&) true

# A minidump read on Linux: the crashed thread's stack (ALL=1: every thread's), with function and
# source line from SYMBOLS=<folder> (the release's modules and debug files) or the build's own.
crash-report: configure
	@$(if $(DUMP),,echo "usage: make crash-report DUMP=<file.dmp> [SYMBOLS=<folder>] [ALL=1]" >&2; exit 2;) \
	tools/crash_report.py $(foreach a,$(ARCHES),--tree $(a)=$(TREE_$(a))) \
	    $(if $(SYMBOLS),--symbols "$(SYMBOLS)") $(if $(filter-out 0,$(ALL)),--all) "$(DUMP)"

format:
	$(FORMATTED) | xargs -0 clang-format -i

format-check:
	$(FORMATTED) | xargs -0 clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD)
