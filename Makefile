# Thin front for the README's commands.
BUILD   ?= build
SOCKET  ?= /tmp/brintel.sock
JOBS    ?= $(shell nproc)

.PHONY: all deps build run test bench fuzz format format-check clean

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

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRINTEL_BENCH=ON -DBRINTEL_TESTS=OFF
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
	rm -rf $(BUILD) $(BUILD)-bench $(BUILD)-fuzz
