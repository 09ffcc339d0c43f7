# make run: installs what building and running need, configures, builds and opens the window.
# make test: the same up to the build, with what the tests need too, then runs every test (the
# fuzz targets over their committed inputs among them).
# make fuzz: builds the fuzz targets with clang in build-fuzz and runs each for FUZZ_SECONDS on
# FUZZ_JOBS processes; fails when anything was found, and says where it was saved.
# make package: builds the Debian package in PACKAGE_BUILD (Release, Debian's hardening
# flags, no tests): velmorandquist_VERSION_ARCH.deb.
BUILD ?= build
CMAKE_ARGS ?=
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)
FUZZ_TARGETS ?=
PACKAGE_BUILD ?= build-package
# make windows: the programs for Windows, one build folder per architecture
# (build-windows-ARCH/bin), from the libraries' release archives in WINDOWS_DEPS.
# make windows-test: the same with the tests, then every test of each architecture under Wine
# (in a Wine prefix of the build folder's own, made by the first test).
WINDOWS_DEPS ?= ../shared/deps
WINDOWS_ARCHS ?= i686 x86_64
WINDOWS_CMAKE_ARGS ?=

# The sets of scripts/install_deps.sh each goal needs; its prerequisites inherit them.
DEPS_SETS ?= run
test: DEPS_SETS = run test
bench: DEPS_SETS = run test bench
screenshots: DEPS_SETS = run test screenshots
package: DEPS_SETS = run package
fuzz: DEPS_SETS = run fuzz
windows: DEPS_SETS = windows
windows-test: DEPS_SETS = windows

.PHONY: deps configure build run test fuzz bench screenshots package windows windows-test clean

deps:
	bash scripts/install_deps.sh $(DEPS_SETS)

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
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

fuzz: deps
	bash tests/fuzz/run_fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS) $(FUZZ_TARGETS)

bench: build
	bash bench/run_bench.sh $(BUILD)
	bash bench/batch_bench.sh $(BUILD)
	bash bench/jobs_bench.sh $(BUILD)
	bash bench/preview_bench.sh $(BUILD)
	bash bench/quality_choice_bench.sh $(BUILD)
	ORDINARY=1 bash bench/small_files_bench.sh $(BUILD)
	bash bench/memory_bench.sh $(BUILD)
	bash bench/start_bench.sh $(BUILD)
	@windows_builds=$$(for arch in $(WINDOWS_ARCHS); do \
	  [ -f build-windows-$$arch/bin/velmorandquist-cli.exe ] && echo build-windows-$$arch; done); \
	if [ -n "$$windows_builds" ]; then bash bench/windows_bench.sh $(BUILD) $$windows_builds; fi

screenshots: build
	bash scripts/screenshots.sh $(BUILD) screenshots

package: deps
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DVQ_DEB_BUILDFLAGS=ON -DVQ_TESTS=OFF
	cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	rm -f $(PACKAGE_BUILD)/velmorandquist_*.deb
	cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/velmorandquist_*.deb

# Each architecture's libraries are built once into build-windows-deps/ARCH, then kept.
define windows_build
for arch in $(WINDOWS_ARCHS); do \
  bash scripts/build_windows_deps.sh $$arch "$(WINDOWS_DEPS)" build-windows-deps/$$arch && \
  cmake -S . -B build-windows-$$arch -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-$$arch.cmake \
    -DVQ_WINDOWS_PREFIX=$(CURDIR)/build-windows-deps/$$arch -DVQ_TESTS=$(1) \
    $(WINDOWS_CMAKE_ARGS) && \
  cmake --build build-windows-$$arch -j $(JOBS) || exit 1; \
done
endef

windows: deps
	@$(call windows_build,OFF)

# No test found is a failure: a 32-bit test program that Wine cannot start lists none. Each
# architecture's tests run even when the other's failed.
windows-test: deps
	@$(call windows_build,ON)
	@status=0; for arch in $(WINDOWS_ARCHS); do \
	  echo "== the tests of build-windows-$$arch under Wine"; \
	  (cd build-windows-$$arch && ctest --output-on-failure --no-tests=error -j $(JOBS)) || status=1; \
	done; exit $$status

clean:
	rm -rf build build-sanitize build-tsan build-fuzz $(PACKAGE_BUILD) build-windows-*
