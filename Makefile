# make run: installs what is missing, configures, builds and opens the window.
# make test: the same up to the build, then runs every test (the fuzz targets over their
# committed inputs among them).
# make fuzz: builds the fuzz targets with clang in build-fuzz and runs each for FUZZ_SECONDS on
# FUZZ_JOBS processes; fails when anything was found, and says where it was saved.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS ?=

.PHONY: deps configure build run test fuzz bench screenshots clean

deps:
	bash scripts/install_deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The window ends with exit code 1 whatever happened, so only a higher code is a failure. With no
# display to open it on (and no Qt platform chosen), one line says so instead of Qt's errors.
run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
	  echo "make run: no display (neither DISPLAY nor WAYLAND_DISPLAY is set) to open the window on;" \
	    "the terminal front end converts without one: $(BUILD)/bin/velmorandquist-cli --help" >&2; \
	else \
	  status=0; $(BUILD)/bin/velmorandquist || status=$$?; [ $$status -le 1 ]; \
	fi

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

fuzz: deps
	bash tests/fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

bench: build
	bash bench/run_bench.sh $(BUILD)
	bash bench/batch_bench.sh $(BUILD)
	bash bench/jobs_bench.sh $(BUILD)
	bash bench/preview_bench.sh $(BUILD)
	ORDINARY=1 bash bench/small_files_bench.sh $(BUILD)

screenshots: build
	bash scripts/screenshots.sh $(BUILD) screenshots

clean:
	rm -rf build build-sanitize build-tsan build-fuzz
