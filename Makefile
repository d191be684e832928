# Thin wrapper over CMake: `make demo` runs the tool on the bundled example, `make test` runs
# every test. BUILD and SAN_BUILD name the build trees.
BUILD ?= build
SAN_BUILD ?= build-sanitize
EXAMPLE := examples/print-service
DEMO_DIR := $(BUILD)/demo
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build demo test sanitize-test package bench fuzz format clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

demo: build
	rm -rf $(DEMO_DIR) && mkdir -p $(DEMO_DIR) && cp -R $(EXAMPLE)/. $(DEMO_DIR)/
	rm -rf $(DEMO_DIR)/expected*
	cd $(DEMO_DIR) && ../xsd2cwmp; echo
	@echo "---- $(DEMO_DIR)/Translation_element_list.txt"; cat $(DEMO_DIR)/Translation_element_list.txt
	@echo "---- $(DEMO_DIR)/CWMP_DataModel.xml"; cat $(DEMO_DIR)/CWMP_DataModel.xml

test: build
	cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

sanitize-test:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DXSD2CWMP_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure --no-tests=error -j $(JOBS)

# The Debian package, in $(BUILD); lintian checks it when it is installed.
package: build
	cd $(BUILD) && cpack -G DEB
	@if command -v lintian >/dev/null; then lintian $(BUILD)/xsd2cwmp_*.deb; fi

# REFERENCE=path/to/another/xsd2cwmp times that binary too and compares the outputs' checksums.
bench: build
	bench/run.sh $(BUILD)/xsd2cwmp 9 $(REFERENCE)

fuzz:
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXSD2CWMP_FUZZ=ON -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD) $(SAN_BUILD) build-fuzz
