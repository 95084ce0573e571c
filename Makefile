# Vexilor: `make run` starts the program, `make test` runs every test. Both set up what is missing.
SHELL := /bin/bash
MAKEFLAGS += --no-print-directory
.SHELLFLAGS := -eu -o pipefail -c
export NODE_PATH := /usr/share/nodejs

JOBS ?= $(shell nproc)
NATIVE_BUILD := build
WASM_BUILD := build-wasm
SANITIZE_BUILD := build-asan
FUZZ_SECONDS ?= 25
APP := app
DIST := dist-app

.PHONY: all setup build core core-native core-wasm core-sanitize app shell run test test-core test-core-sanitize test-app test-e2e test-shell-e2e lint format bench fuzz clean

all: build

setup:
	@bash scripts/setup.sh

build: setup core app shell

core: core-native core-wasm

core-native:
	@cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(NATIVE_BUILD) -j $(JOBS)

# The core as one ES module for the page. The loader fetches the engine's bytes from
# /sql-wasm-browser.wasm (and reads the same file under Node).
core-wasm:
	@[ -f $(WASM_BUILD)/CMakeCache.txt ] || emcmake cmake -S core -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WASM_BUILD) -j $(JOBS)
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
	@cd $(APP) && npx vite build --logLevel warn

# The desktop shell compiles the built page in, so it is built after it; its tests take the policy
# from the same page build.
shell: app
	@cmake --build $(NATIVE_BUILD) -j $(JOBS) --target vexilor vexilor_probe vexilor_x11_tool vexilor_shell_tests

run: build
	@bash scripts/run.sh

test: build lint test-core test-core-sanitize test-app test-e2e test-shell-e2e

test-core:
	@cd $(NATIVE_BUILD) && ctest --output-on-failure -j $(JOBS)

test-core-sanitize: setup core-sanitize
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target vexilor_core_tests vexilor_call fuzz_targets
	@cd $(SANITIZE_BUILD) && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)
	@bash scripts/fuzz.sh $(SANITIZE_BUILD) seeds

test-app:
	@cd $(APP) && npx vitest run

test-e2e:
	@cd $(APP) && node --test --test-concurrency=1 e2e/

# The shell's real window, under a virtual display and a session bus of its own.
test-shell-e2e:
	@xvfb-run -a -s "-screen 0 1280x900x24" dbus-run-session -- node --test --test-concurrency=1 shell/tests/e2e/

lint: setup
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
	@node scripts/wasm-import-bench.mjs
	@# Start-up and saves of the page in Debian's Chromium, with the same image stored.
	@node scripts/startup-bench.mjs $(NATIVE_BUILD)/bench-image.db
	@# Protected saves and the unlock in Chromium, on the same image.
	@node scripts/protection-bench.mjs $(NATIVE_BUILD)/bench-image.db
	@# The portfolio page with 60 positions and 10,000 transactions, from the route change to the list painted.
	@node scripts/portfolio-bench.mjs $(NATIVE_BUILD)/networth-10000.db

# Each parser's fuzz target for FUZZ_SECONDS (FUZZ_TARGETS="csv image" picks some); `make test` only replays
# their committed seeds.
fuzz: setup core-sanitize
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzz_targets
	@bash scripts/fuzz.sh $(SANITIZE_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(NATIVE_BUILD) $(WASM_BUILD) $(SANITIZE_BUILD) $(DIST) $(APP)/generated
