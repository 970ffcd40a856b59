# The two commands: `make run` and `make test`. Both install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX := $(abspath $(BUILD))/wineprefix
CMAKE_FLAGS := -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
               -DK2_WERROR=$(if $(CI),ON,OFF)

.PHONY: all bootstrap configure build installer prefix run test bench install clean

all: build

bootstrap:
	@tools/bootstrap.sh

configure: bootstrap
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j$(JOBS)

# Kelvarn 2's setup program, build/installer/Kelvarn2-Setup-<version>.exe.
installer: build
	cmake --build $(BUILD) --target installer -j$(JOBS)

prefix: bootstrap
	@tools/wineprefix.sh $(PREFIX)

run: build prefix
	cd $(BUILD)/bin && WINEPREFIX=$(PREFIX) WINEDEBUG=-all wine Kelvarn2.exe

test: build prefix
	cd $(BUILD) && env -u DISPLAY ctest --output-on-failure -j$(JOBS)

bench: build prefix
	cmake --build $(BUILD) --target benchmarks -j$(JOBS)
	env -u DISPLAY tools/run-benchmarks.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(or $(DESTDIR),$(BUILD)/install)

clean:
	rm -rf $(BUILD)
