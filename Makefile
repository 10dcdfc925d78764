# The two commands of the README:
#   make run   installs what is missing, builds optimised and runs the demonstration
#   make test  installs what is missing, builds with sanitizers and runs every test
# and for the engine's fast paths:
#   make bench installs what is missing, builds optimised and prints the benchmark table
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench
ISO_PEER := tests/peers/iso8583

.PHONY: run test deps build build-test bench clean iso-peer

deps:
	@scripts/install-deps.sh

# A build tree checks the packages it needs when the list of them or the
# system's installed packages changed since the check last passed, and is
# configured once: after that its own build runs cmake again when a
# CMakeLists.txt changed. A second make run with nothing changed goes
# straight to the build, which has nothing to do.
DPKG_STATUS := $(wildcard /var/lib/dpkg/status)
DEPS_CHECKED := build-deps/checked

$(DEPS_CHECKED): scripts/install-deps.sh $(DPKG_STATUS)
	@scripts/install-deps.sh
	@mkdir -p $(@D)
	@touch $@

$(BUILD)/build.ninja: | $(DEPS_CHECKED)
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNVX_TESTS=OFF

build: $(DEPS_CHECKED) $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo.sh $(BUILD)

$(TEST_BUILD)/build.ninja: | $(DEPS_CHECKED)
	CC=clang CXX=clang++ cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNVX_SANITIZE=ON -DNVX_TESTS=ON

build-test: $(DEPS_CHECKED) $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)

# Most tests spend their time waiting on pseudo-terminals, sockets and
# clocks, so two run per core; the fuzz targets, which keep a core busy,
# count as two (their PROCESSORS).
TEST_JOBS ?= $(shell expr $(JOBS) \* 2)

# The ISO 8583 peer's npm package is installed before the tests start: a
# test that installed it itself would spend its own time limit on the
# registry and the disk, and the tests beside it would wait on its lock.
test: build-test iso-peer
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

# The npm package of the ISO 8583 peer of the tests (the benchmark times it
# beside the codec), installed from its lock file as the tests install it.
iso-peer: $(DEPS_CHECKED)
	cd $(ISO_PEER) && flock .install.lock sh -c 'test -f node_modules/iso_8583/package.json || npm ci --no-audit --no-fund --loglevel=error'

$(BENCH_BUILD)/build.ninja: | $(DEPS_CHECKED)
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNVX_TESTS=OFF -DNVX_BENCH=ON

bench: $(DEPS_CHECKED) $(BENCH_BUILD)/build.ninja iso-peer
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target nvx_bench
	$(BENCH_BUILD)/bin/nvx_bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(dir $(DEPS_CHECKED))
