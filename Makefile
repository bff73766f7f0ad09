# Set-up and build entry points. `make example` and `make test` are the whole
# set-up on a fresh Debian machine.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# Warnings are errors under CI (CI=true, as .ci/run and CI services set it).
WERROR ?= $(if $(filter true,$(CI)),ON,OFF)

.PHONY: deps configure build test test-all example bench clean install

deps:
	bash scripts/setup

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DQUARN_WERROR=$(WERROR) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE slow

# Everything, including the slow whole-corpus comparisons.
test-all: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

example: build
	bash scripts/example $(BUILD)

bench: build
	bash bench/run $(BUILD)

install: build
	cmake --install $(BUILD) --prefix .

clean:
	rm -rf $(BUILD)
