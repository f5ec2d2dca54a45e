# Thin front for the README's commands.
BUILD   ?= build
SOCKET  ?= /tmp/brintel.sock
JOBS    ?= $(shell nproc)

.PHONY: all deps build app run test release package sanitize tsan bench fuzz format format-check clean

all: build

deps:
	scripts/install-deps

# Every build configured here treats warnings as errors (BRINTEL_WERROR);
# a packager's own `cmake -DCMAKE_BUILD_TYPE=...` does not.
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DBRINTEL_WERROR=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# The app folder $(BUILD)/app: this build's install tree with its manifest.
app: build
	cmake --build $(BUILD) --target app

# Starts the app folder as a host does: its bin first on PATH, so the bundled
# duckdb program answers, and its manifest, whose version duckdb.help reports.
# Databases are in-memory unless a request names a file.
run: app
	PATH="$(CURDIR)/$(BUILD)/app/bin:$$PATH" $(BUILD)/app/bin/brintel --socket $(SOCKET) \
	  --manifest $(CURDIR)/$(BUILD)/app/manifest.json

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The optimised build that is installed and packaged (programs only).
release: deps
	cmake -S . -B $(BUILD)-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINTEL_WERROR=ON -DBRINTEL_TESTS=OFF
	cmake --build $(BUILD)-release -j $(JOBS)

# The Debian package, from the release build's install rules.
package: release
	cd $(BUILD)-release && cpack -G DEB

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINTEL_WERROR=ON -DBRINTEL_SANITIZE=address,undefined
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINTEL_WERROR=ON -DBRINTEL_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS) -L 'ipc|app|process|run|provision|auth|load|mcp'

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINTEL_WERROR=ON -DBRINTEL_BENCH=ON -DBRINTEL_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	scripts/run-benchmarks $(BUILD)-bench

fuzz: deps
	CXX=clang++ CC=clang cmake -S . -B $(BUILD)-fuzz -G Ninja -DBRINTEL_WERROR=ON -DBRINTEL_FUZZ=ON -DBRINTEL_TESTS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	scripts/run-fuzzers $(BUILD)-fuzz $${FUZZ_SECONDS:-300}

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-tsan build-types
