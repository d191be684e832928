# Thin wrapper over CMake: `make demo` runs the tool on the bundled example, `make test` runs
# every test, `make lint` checks the sources, `make inputs` says where the tests find the inputs
# kept outside the project. BUILD, SAN_BUILD and FUZZ_BUILD name the build trees; the build types
# are those of cmake/BuildTypes.cmake. WERROR=ON makes warnings errors.
BUILD ?= build
SAN_BUILD ?= build-sanitize
FUZZ_BUILD ?= build-fuzz
WERROR ?= OFF
EXAMPLE := examples/print-service
DEMO_DIR := $(BUILD)/demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test sanitize-test package bench fuzz lint format clean packages inputs

all: build

# The Debian packages each goal needs, by group of tools/packages.txt; every goal asked for on the
# command line gets its groups checked (and, as root, installed) once, before anything is built.
# PACKAGE_CHECK=off leaves the check out.
PACKAGE_CHECK ?= on
GROUPS_all := build
GROUPS_build := build
GROUPS_demo := build
GROUPS_test := build test
GROUPS_sanitize-test := build test
GROUPS_package := build package
GROUPS_bench := build test
GROUPS_fuzz := build fuzz
GROUPS_lint := build lint
GROUPS_format := lint
GROUPS_inputs := build
NEEDED_GROUPS := $(sort $(foreach goal,$(or $(MAKECMDGOALS),all),$(GROUPS_$(goal))))

packages:
ifeq ($(PACKAGE_CHECK),on)
	@tools/need-packages $(NEEDED_GROUPS)
endif

$(BUILD)/CMakeCache.txt: | packages
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXSD2CWMP_WERROR=$(WERROR)

build: packages $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR) && cp -R $(EXAMPLE)/. $(DEMO_DIR)/
	rm -rf $(DEMO_DIR)/expected*
	cd $(DEMO_DIR) && ../xsd2cwmp; echo
	@echo "---- $(DEMO_DIR)/Translation_element_list.txt"; cat $(DEMO_DIR)/Translation_element_list.txt
	@echo "---- $(DEMO_DIR)/CWMP_DataModel.xml"; cat $(DEMO_DIR)/CWMP_DataModel.xml

# CTest in the build tree $(1), then one line with the count of skipped tests and their reasons,
# whatever the outcome; the status is CTest's.
run_tests = echo "cd $(1) && ctest --output-on-failure --no-tests=error -j $(JOBS)"; status=0; \
  (cd $(1) && ctest --output-on-failure --no-tests=error -j $(JOBS)) || status=$$?; \
  tools/skipped-tests $(1); exit $$status

test: build
	@$(call run_tests,$(BUILD))

sanitize-test: packages
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Sanitize -DXSD2CWMP_WERROR=$(WERROR)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	@$(call run_tests,$(SAN_BUILD))

# The tests' inputs from outside the project (README.md, "Test inputs"): SHARED=DIR names a
# folder laid out as ../shared (corpus/pwg-sm3 and cwmp), CORPUS_DIR=DIR and CWMP_DIR=DIR each
# folder apart. The cache of $(BUILD) takes them, once each is checked; nothing is downloaded.
# Without a folder named it prints where the tests read each input from now.
SHARED ?=
CORPUS_DIR ?= $(if $(SHARED),$(SHARED)/corpus/pwg-sm3)
CWMP_DIR ?= $(if $(SHARED),$(SHARED)/cwmp)
inputs: packages
	@tools/use-inputs $(BUILD) "$(CORPUS_DIR)" "$(CWMP_DIR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DXSD2CWMP_WERROR=$(WERROR)

# The Debian package, in $(BUILD); lintian checks it when it is installed.
package: build
	cd $(BUILD) && cpack -G DEB
	@if command -v lintian >/dev/null; then lintian $(BUILD)/xsd2cwmp_*.deb; fi

# REFERENCE=path/to/another/xsd2cwmp times that binary too and compares the outputs' checksums.
bench: build
	bench/run.sh $(BUILD)/xsd2cwmp 41 $(REFERENCE)

fuzz: packages
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Fuzz -DBUILD_TESTING=OFF \
	  -DXSD2CWMP_WERROR=$(WERROR)
	cmake --build $(FUZZ_BUILD) -j $(JOBS)

# clang-tidy with .clang-tidy on every source in src/ and tests/ and the fuzz helpers the tests
# run (as the build compiles them: compile_commands.json of $(BUILD)), clang-format on every
# tracked .cpp and .h, and the include check (tools/check-includes: no include a file does not
# use). Any finding fails. clang-tidy's count of the warnings it hides in system headers ("N
# warnings generated.", one line a file) is left out; its status is kept.
LINT_SOURCES = $(shell git ls-files 'src/*.cpp' 'tests/*.cpp' 'fuzz/fuzz_support*.cpp')
lint: $(BUILD)/CMakeCache.txt
	@echo "clang-tidy -p $(BUILD) --quiet --warnings-as-errors='*' on each source"
	@{ printf '%s\n' $(LINT_SOURCES) | xargs -P $(JOBS) -n 1 \
	    clang-tidy -p $(BUILD) --quiet --warnings-as-errors='*' 2>&1; \
	  echo $$? >$(BUILD)/clang-tidy.status; } | grep -v -E '^[0-9]+ warnings? generated\.$$'; \
	  exit $$(cat $(BUILD)/clang-tidy.status)
	clang-format --dry-run --Werror $$(git ls-files '*.cpp' '*.h')
	tools/check-includes $(BUILD) $(JOBS)

format: packages
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(FUZZ_BUILD)
