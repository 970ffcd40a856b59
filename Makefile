# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX := $(abspath $(BUILD))/wineprefix
WERROR := -DK2_WERROR=$(if $(CI),ON,OFF)
CMAKE_FLAGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release $(WERROR)
# Beside the main build: the portable code built natively with the sanitizers and its fuzz
# harnesses, and the Windows build made by clang as a second compiler.
HOST := $(BUILD)/host
CLANG := $(BUILD)/clang
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
# Each build runs its own parallel make, not a share of this one's.
CMAKE_BUILD := env -u MAKEFLAGS -u MAKELEVEL cmake --build

.PHONY: all bootstrap configure build host clang installer prefix run test fuzz bench install clean

all: build

bootstrap:
	@tools/bootstrap.sh

configure: bootstrap
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	$(CMAKE_BUILD) $(BUILD) -j$(JOBS)

host: bootstrap
	@[ -f $(HOST)/CMakeCache.txt ] || cmake -S tests/host -B $(HOST) -DCMAKE_CXX_COMPILER=clang++ $(WERROR)
	$(CMAKE_BUILD) $(HOST) -j$(JOBS)

clang: bootstrap
	@[ -f $(CLANG)/CMakeCache.txt ] || cmake -S . -B $(CLANG) \
	    -DCMAKE_TOOLCHAIN_FILE=cmake/clang-i686.cmake -DCMAKE_BUILD_TYPE=Release $(WERROR)
	$(CMAKE_BUILD) $(CLANG) -j$(JOBS)

# Kelvarn 2's setup program, build/installer/Kelvarn2-Setup-<version>.exe.
installer: build
	$(CMAKE_BUILD) $(BUILD) --target installer -j$(JOBS)

prefix: bootstrap
	@tools/wineprefix.sh $(PREFIX)

run: build prefix
	cd $(BUILD)/bin && WINEPREFIX=$(PREFIX) WINEDEBUG=-all wine Kelvarn2.exe

# The three builds and the prefix at once; each build's output comes out whole when it is done.
test: bootstrap
	@$(MAKE) --no-print-directory -j4 --output-sync=target build host clang prefix
	cd $(BUILD) && env -u DISPLAY ctest --output-on-failure -j$(JOBS)

# FUZZ_SECONDS per harness, FUZZ_JOBS harnesses at a time; a fault found is kept as a reproducer
# beside the harness's seeds in tests/fuzz/corpus/.
fuzz: host
	tools/fuzz.sh --reproducers $(HOST) $(FUZZ_SECONDS) $(FUZZ_JOBS)

bench: build prefix
	$(CMAKE_BUILD) $(BUILD) --target benchmarks -j$(JOBS)
	env -u DISPLAY tools/run-benchmarks.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(or $(DESTDIR),$(BUILD)/install)

clean:
	rm -rf $(BUILD)
