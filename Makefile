# Thin front for the README's commands.
BUILD   ?= build
SOCKET  ?= /tmp/brintel.sock
JOBS    ?= $(shell nproc)

.PHONY: all deps build run test sanitize tsan bench fuzz format format-check clean

all: build

deps:
	scripts/install-deps

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

# Starts the service on its embedded default: the bundled duckdb program,
# found first on PATH, and in-memory databases unless a request names a file.
run: build
	PATH="$(CURDIR)/$(BUILD)/bin:$$PATH" $(BUILD)/bin/brintel --socket $(SOCKET)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The whole suite under AddressSanitizer + UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINTEL_SANITIZE=address,undefined
	cmake --build $(BUILD)-asan -j $(JOBS)
	cd $(BUILD)-asan && ctest --output-on-failure -j $(JOBS)

# The concurrency tests under ThreadSanitizer.
tsan: deps
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRINTEL_SANITIZE=thread
	cmake --build $(BUILD)-tsan -j $(JOBS)
	cd $(BUILD)-tsan && ctest --output-on-failure -j $(JOBS) -L 'ipc|app|backend|load'

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRINTEL_BENCH=ON -DBRINTEL_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	scripts/run-benchmarks $(BUILD)-bench

fuzz: deps
	CXX=clang++ CC=clang cmake -S . -B $(BUILD)-fuzz -G Ninja -DBRINTEL_FUZZ=ON -DBRINTEL_TESTS=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS)
	scripts/run-fuzzers $(BUILD)-fuzz $${FUZZ_SECONDS:-300}

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

format-check:
	git ls-files '*.cc' '*.h' | xargs clang-format --dry-run -Werror

clean:
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz $(BUILD)-asan $(BUILD)-tsan
