# Vexilor: `make run` starts the program, `make test` runs every test. Both set up what is missing.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
.SHELLFLAGS := -eu -o pipefail -c
export NODE_PATH := /usr/share/nodejs

JOBS ?= $(shell nproc)
# How the builds below share the processors: `-j JOBS` on their own; `make test` empties it so that every
# build it runs side by side draws from the one pool of JOBS jobs of its make.
PARALLEL = -j $(JOBS)
NATIVE_BUILD := build
WASM_BUILD := build-wasm
SANITIZE_BUILD := build-asan
FUZZ_SECONDS ?= 25
APP := app
DIST := dist-app
TEST_LOGS := $(NATIVE_BUILD)/test-logs
# Page test files run side by side in Chromium (each file has its own server, browser and profile).
E2E_CONCURRENCY ?= 2

# Compiles go through ccache when it is installed (scripts/setup.sh installs it): a second build of the same
# sources, in this or another clone, takes the objects from its cache (paths inside the clone are hashed
# relative to it, so a fresh clone in another folder still finds them). An empty cache only costs a lookup.
ifneq ($(shell command -v ccache),)
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
endif

.PHONY: all setup build core core-native core-wasm core-sanitize app shell run test test-core test-core-sanitize test-app \
	test-e2e test-shell-e2e lint format bench fuzz clean native-configure native-core vite-build shell-build \
	sanitize-build sanitize-ctest fuzz-replay lint-checks

all: build

setup:
	@bash scripts/setup.sh

build: setup core app shell

core: core-native core-wasm

native-configure:
	@cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null

core-native: native-configure
	+@cmake --build $(NATIVE_BUILD) $(PARALLEL)

# The core's targets (library, tests, benchmarks) and the shell's library: the part of the native build
# that needs no page build, so `make test` compiles it beside the page's.
native-core: native-configure
	@$(MAKE) -C $(NATIVE_BUILD)/core $(PARALLEL)
	@$(MAKE) -C $(NATIVE_BUILD)/shell vexilor_shell_core $(PARALLEL)

# The core as one ES module for the page. The loader fetches the engine's bytes from
# /sql-wasm-browser.wasm (and reads the same file under Node).
core-wasm:
	@[ -f $(WASM_BUILD)/CMakeCache.txt ] || emcmake cmake -S core -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	+@cmake --build $(WASM_BUILD) $(PARALLEL)
	@mkdir -p $(APP)/generated $(APP)/public
	@# The loader always hands the module its bytes, so the module's own URL of its file is dropped.
	@sed 's/new URL("vexilor-core.wasm", *import.meta.url)/"vexilor-core.wasm"/g' $(WASM_BUILD)/vexilor-core.mjs > $(APP)/generated/vexilor-core.mjs
	@cp -u $(WASM_BUILD)/vexilor-core.wasm $(APP)/public/sql-wasm-browser.wasm
	@# The page's list of operations and error codes follows the core's (a test checks the committed copy).
	@node scripts/core-operations.mjs

# The core with AddressSanitizer and UndefinedBehaviorSanitizer (undefined behaviour ends the run),
# built by clang with libFuzzer's coverage so the fuzz targets share its objects. No shell, no benchmarks.
core-sanitize:
	@[ -f $(SANITIZE_BUILD)/CMakeCache.txt ] || cmake -S core -B $(SANITIZE_BUILD) -DVEXILOR_SANITIZE=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" >/dev/null

app: core-wasm
	@$(MAKE) vite-build

vite-build:
	@cd $(APP) && npx vite build --logLevel warn

# The desktop shell compiles the built page in, so it is built after it; its tests take the policy
# from the same page build.
shell: app
	@$(MAKE) shell-build

shell-build:
	+@cmake --build $(NATIVE_BUILD) $(PARALLEL)

run: build
	@bash scripts/run.sh

# Every test, in phases that run side by side where they do not need each other (see the README's Tests
# section): the builds share one pool of JOBS jobs, each phase's output is printed whole when it ends, and
# the closing summary gives each phase's outcome and time and the tests of all runners added up. A failed
# phase does not stop the others that do not need it; any failure fails the run.
TEST_PHASES := setup native-build wasm-build vite-build shell-build lint ctest sanitizer-build sanitizer-ctest \
	fuzz-replay vitest e2e shell-e2e
PHASE = +@bash scripts/phase.sh

test:
	@rm -rf $(TEST_LOGS) && mkdir -p $(TEST_LOGS)
	@echo "$$(date +%s) $$(cut -d' ' -f1 /proc/loadavg)" >$(TEST_LOGS)/.started
	@status=0; $(MAKE) -k -j $(JOBS) PARALLEL= $(TEST_PHASES:%=test-phase-%) || status=$$?; \
	  bash scripts/test-summary.sh $(TEST_LOGS) $(TEST_PHASES) || status=1; exit $$status

test-phase-setup:
	$(PHASE) setup bash scripts/setup.sh
test-phase-native-build: test-phase-setup
	$(PHASE) native-build $(MAKE) native-core
test-phase-wasm-build: test-phase-setup
	$(PHASE) wasm-build $(MAKE) core-wasm
test-phase-sanitizer-build: test-phase-setup
	$(PHASE) sanitizer-build $(MAKE) sanitize-build
# After the WebAssembly build, which may rewrite the page's committed list of operations.
test-phase-lint: test-phase-wasm-build
	$(PHASE) lint $(MAKE) lint-checks
test-phase-vite-build: test-phase-wasm-build
	$(PHASE) vite-build $(MAKE) vite-build
# The suites whose tests wait on a browser or a page's clock (Vitest, then the page's and the shell's end-to-end
# tests) run one after the other once the builds and the native suites are done, so a busy processor never
# runs out their timeouts. A test suite's outcome is kept for the summary, which fails the run, rather than
# stopping the suites after it (`|| true`); a failed build stops what needs it.
test-phase-vitest: test-phase-wasm-build test-phase-native-build test-phase-sanitizer-build test-phase-ctest \
	test-phase-sanitizer-ctest test-phase-fuzz-replay
	$(PHASE) vitest $(MAKE) test-app || true
test-phase-shell-build: test-phase-native-build test-phase-vite-build
	$(PHASE) shell-build $(MAKE) shell-build
test-phase-ctest: test-phase-shell-build
	$(PHASE) ctest $(MAKE) test-core || true
test-phase-sanitizer-ctest: test-phase-sanitizer-build
	$(PHASE) sanitizer-ctest $(MAKE) sanitize-ctest || true
test-phase-fuzz-replay: test-phase-sanitizer-build
	$(PHASE) fuzz-replay $(MAKE) fuzz-replay || true
# The dashboard's test makes its database with the native core's command-line tool.
test-phase-e2e: test-phase-vite-build test-phase-native-build test-phase-vitest
	$(PHASE) e2e $(MAKE) test-e2e || true
test-phase-shell-e2e: test-phase-shell-build test-phase-e2e
	$(PHASE) shell-e2e $(MAKE) test-shell-e2e

test-core:
	@cd $(NATIVE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-core-sanitize: setup core-sanitize
	@$(MAKE) sanitize-build
	@$(MAKE) sanitize-ctest
	@$(MAKE) fuzz-replay

sanitize-build: core-sanitize
	+@cmake --build $(SANITIZE_BUILD) $(PARALLEL) --target vexilor_core_tests vexilor_call fuzz_targets

sanitize-ctest:
	@cd $(SANITIZE_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

fuzz-replay:
	@bash scripts/fuzz.sh $(SANITIZE_BUILD) seeds

test-app:
	@cd $(APP) && npx vitest run

test-e2e:
	@cd $(APP) && node --test --test-concurrency=$(E2E_CONCURRENCY) e2e/

# The shell's real window, under a virtual display and a session bus of its own.
test-shell-e2e:
	@shell/tests/e2e/virtual-display.sh dbus-run-session -- node --test --test-concurrency=1 shell/tests/e2e/

lint: setup
	@$(MAKE) lint-checks

lint-checks:
	@cd $(APP) && npx tsc --noEmit -p tsconfig.json && npx eslint --max-warnings=0 .
	@git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs -r clang-format --dry-run --Werror

format:
	@git ls-files -co --exclude-standard -- '*.cpp' '*.h' | xargs -r clang-format -i

bench: build
	@$(NATIVE_BUILD)/core/vexilor_core_bench
	@$(NATIVE_BUILD)/core/vexilor_make_bench_image $(NATIVE_BUILD)/bench-image.db
	@node scripts/wasm-bench.mjs $(NATIVE_BUILD)/bench-image.db
	@$(NATIVE_BUILD)/core/vexilor_make_networth_images $(NATIVE_BUILD)
	@node scripts/wasm-networth-bench.mjs $(NATIVE_BUILD)
	@node scripts/wasm-dividends-bench.mjs $(NATIVE_BUILD)
	@$(NATIVE_BUILD)/core/vexilor_make_rebalancing_args $(NATIVE_BUILD)/rebalancing-args.json
	@node scripts/wasm-rebalancing-bench.mjs $(NATIVE_BUILD)/rebalancing-args.json
	@$(NATIVE_BUILD)/core/vexilor_make_returns_image $(NATIVE_BUILD)
	@node scripts/wasm-returns-bench.mjs $(NATIVE_BUILD)
	@# The rebalancing session as the page asks for it on every letter typed, beside its plan alone.
	@node scripts/wasm-session-bench.mjs $(NATIVE_BUILD)/returns.db
	@node scripts/wasm-import-bench.mjs
	@# Start-up of the page in Debian's Chromium beside a bare page's floor, and its saves, with the returns
	@# benchmark's portfolio stored as a returning user's.
	@node scripts/startup-bench.mjs $(NATIVE_BUILD)/returns.db
	@# Protected saves and the unlock in Chromium, on the same image.
	@node scripts/protection-bench.mjs $(NATIVE_BUILD)/bench-image.db
	@# The portfolio page with 60 positions and 10,000 transactions, from the route change to the list painted.
	@node scripts/portfolio-bench.mjs $(NATIVE_BUILD)/networth-10000.db
	@# The page's longest task while it previews, imports and restores large files, with and without workers.
	@node scripts/page-longtask-bench.mjs

# Each parser's fuzz target for FUZZ_SECONDS (FUZZ_TARGETS="csv image" picks some); `make test` only replays
# their committed seeds.
fuzz: setup core-sanitize
	+@cmake --build $(SANITIZE_BUILD) $(PARALLEL) --target fuzz_targets
	@bash scripts/fuzz.sh $(SANITIZE_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(NATIVE_BUILD) $(WASM_BUILD) $(SANITIZE_BUILD) $(DIST) $(APP)/generated
