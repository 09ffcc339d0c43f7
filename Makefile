# make test: installs what is missing, configures, builds and runs every test.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps configure build test bench clean

deps:
	bash scripts/install_deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bash bench/run_bench.sh $(BUILD)
	bash bench/batch_bench.sh $(BUILD)
	bash bench/preview_bench.sh $(BUILD)

clean:
	rm -rf build build-sanitize
