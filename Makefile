# make run   — install what building and running need, build the server and the
#              web client (no tests) in $(RUN_BUILD) and run it with data in ./data
# make test  — install what is missing, also for the tests, build everything with
#              the tests in $(BUILD) and run every test
# make bench — build and run the benchmarks in $(BUILD)-bench
# make web   — build the web client for the server to embed (scripts/build-web:
#              with the Node.js that it puts in scripts/node; see scripts/web-node)
#
# The three builds live in their own folders, so one never reconfigures another.
# The server builds without the web client: when the client cannot be installed
# or built, run and test say why in one line and go on.

BUILD ?= build
RUN_BUILD ?= $(BUILD)-run
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps deps-test client web build run test bench clean

all: build

deps:
	@./scripts/install-deps

deps-test:
	@./scripts/install-deps --tests

# The server embeds the client, so the client is built before the server.
client:
	@./scripts/build-web --optional

web: deps
	@./scripts/build-web

# Configures folder $(1) with PELLUCINE_TESTS=$(2) unless it already is.
define configure
	@grep -qx 'PELLUCINE_TESTS:BOOL=$(2)' $(1)/CMakeCache.txt 2>/dev/null && [ -f $(1)/build.ninja ] || \
	  cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUCINE_TESTS=$(2) $(CMAKE_FLAGS)
endef

# Only the server (with the client in it): no test target, no test package.
build:
	@$(MAKE) --no-print-directory deps
	@$(MAKE) --no-print-directory client
	$(call configure,$(RUN_BUILD),OFF)
	cmake --build $(RUN_BUILD) -j $(JOBS) --target pellucine

run: build
	PELLUCINE_DATA_DIR=$${PELLUCINE_DATA_DIR:-./data} $(RUN_BUILD)/server/cmd/server/pellucine serve

test:
	@$(MAKE) --no-print-directory deps-test
	@$(MAKE) --no-print-directory client
	$(call configure,$(BUILD),ON)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench:
	@./scripts/install-deps --bench
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLUCINE_BENCH=ON -DPELLUCINE_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@for b in $(BUILD)-bench/bench/*_bench; do [ -x "$$b" ] || continue; echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD) $(RUN_BUILD) $(BUILD)-bench
