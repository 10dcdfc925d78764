# The two commands of the README:
#   make run   installs what is missing, builds optimised and runs the demonstration
#   make test  installs what is missing, builds with sanitizers and runs every test
# and for the engine's fast paths:
#   make bench installs what is missing, builds optimised and prints the benchmark table
JOBS ?= $(shell nproc)
BUILD ?= build
TEST_BUILD ?= build-test
BENCH_BUILD ?= build-bench

.PHONY: run test deps build build-test bench clean

deps:
	@scripts/install-deps.sh

# make run checks the packages again only when the list of them or the
# system's installed packages changed since the check last passed. A build
# tree is configured once: after that its own build runs cmake again when a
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

$(TEST_BUILD)/build.ninja: | deps
	CC=clang CXX=clang++ cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DNVX_SANITIZE=ON -DNVX_TESTS=ON

build-test: deps $(TEST_BUILD)/build.ninja
	cmake --build $(TEST_BUILD) -j $(JOBS)

# Most tests spend their time waiting on pseudo-terminals, sockets and
# clocks, so two run per core; the fuzz targets, which keep a core busy,
# count as two (their PROCESSORS).
TEST_JOBS ?= $(shell expr $(JOBS) \* 2)

# The npm packages of the tests' peers come with the install step (deps),
# before the tests start: a test never installs anything itself.
test: build-test
	cd $(TEST_BUILD) && ctest --output-on-failure -j $(TEST_JOBS)

$(BENCH_BUILD)/build.ninja: | deps
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DNVX_TESTS=OFF -DNVX_BENCH=ON

# The benchmark times the ISO 8583 peer's npm package beside the codec; the
# install step brings it.
bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target nvx_bench
	$(BENCH_BUILD)/bin/nvx_bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(BENCH_BUILD) $(dir $(DEPS_CHECKED))
