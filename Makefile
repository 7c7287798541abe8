# Wraps CMake. `make test` and `make run` are the two set-up commands.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps run-deps configure build test format-check test-sanitizers fuzz run bench clean

all: build

# The packages the tests need besides those of the program; run-deps only
# what building and running the program needs.
deps:
	@tools/install-deps test

run-deps:
	@tools/install-deps run

configure: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# Every test, then the threaded and parsing code again under the sanitizers,
# then a bounded fuzzing run. Warnings are errors when the tree is checked.
test: CMAKE_FLAGS += -DOMBREL_WERROR=ON
test: build format-check
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300
	$(MAKE) --no-print-directory test-sanitizers
	$(MAKE) --no-print-directory fuzz

# Fails on any source file that the committed .clang-format would change.
format-check: deps
	@git ls-files '*.c' '*.cpp' '*.h' | xargs clang-format --dry-run -Werror

test-sanitizers:
	@cmake -S . -B $(BUILD)/asan -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=address,undefined -DOMBREL_WERROR=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) --timeout 300 -L asan
	@cmake -S . -B $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DOMBREL_SANITIZE=thread -DOMBREL_WERROR=ON >/dev/null
	@cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 300 -L tsan

fuzz:
	@JOBS=$(JOBS) tests/fuzz/run-fuzz $(BUILD)/fuzz 12

# Only the program: the tests are built by make test. Without a display
# there is nothing to show, so it says so before building.
run: run-deps
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "No display to open the window on (DISPLAY is not set); 'make demo' shows it under Xvfb in $(BUILD)/demo.png." >&2; \
		exit 1; \
	fi
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target ombrel
	@$(BUILD)/app/ombrel

# The window under Xvfb in a sandbox with a few programs, a prefix typed and
# completed, and a screenshot in $(BUILD)/demo.png; then a command not found
# and the window that says so, in $(BUILD)/demo-failure.png.
.PHONY: demo
demo: build
	@tests/e2e/demo $(BUILD)

# The program beside the other run dialogs and launchers, under one Xvfb.
# Installs the peers (gmrun, rofi, dmenu) for the measurement only.
.PHONY: bench-peers
bench-peers: build
	@bench/peers/run $(BUILD)

# The program's start at the desktop's scales (Xft.dpi unset, 192, 144).
.PHONY: bench-scale
bench-scale: build
	@bench/peers/scale $(BUILD)

# The program with and without an input method (IBus), under one Xvfb.
.PHONY: bench-inputmethod
bench-inputmethod: build
	@bench/inputmethod/run $(BUILD)

bench:
	@cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/release/bench/*Bench; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD)

# The program, its desktop entry and icons under PREFIX, from a Release
# build of only what they need, stripped; its resources are in a section
# that strip keeps. The installed program is marked with its signature and
# type for the applications query.
PREFIX ?= /usr/local
RELEASE = $(BUILD)/release
.PHONY: install
install: run-deps
	@cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target ombrel ombrel_icons markapp
	cmake --install $(RELEASE) --prefix $(PREFIX) --strip

# Removes what the last make install put in place, as its manifest lists.
.PHONY: uninstall
uninstall:
	@test -f $(RELEASE)/install_manifest.txt || { echo "Nothing installed from $(RELEASE)." >&2; exit 1; }
	xargs -d '\n' rm -f -- < $(RELEASE)/install_manifest.txt
	rm -f $(RELEASE)/install_manifest.txt
