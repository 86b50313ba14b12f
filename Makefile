# The release build for testers' machines (OpenBench workers and the like):
#   make -j [EXE=<path>] [CXX=<g++, clang++ or c++, with a wrapper or flags if wanted>]
# builds what the release preset builds (population count, profile-guided and link-time
# optimisation, the profile trained on the bench) through CMake, without the tests, and writes
# the program to EXE (./tarvelin by default). CXXFLAGS and LDFLAGS, from the command line or the
# environment, are added to the build's own.
EXE ?= tarvelin
ifeq ($(origin CXX),default)
CXX := g++
endif
# One folder per compiler command: "ccache g++" builds in build/make-ccache_g++.
space := $(subst ,, )
BUILD := build/make-$(subst $(space),_,$(notdir $(strip $(CXX))))
JOBS := $(shell nproc 2>/dev/null || echo 2)
# CMake reads CXX, CXXFLAGS and LDFLAGS only when it first configures a folder: when they differ
# from those the folder was built with, it is built anew (the profile's tree too).
SETTINGS := CXX=$(CXX) CXXFLAGS=$(CXXFLAGS) LDFLAGS=$(LDFLAGS)
BUILT_WITH := $(file <$(BUILD)/make-settings)

.PHONY: all clean
all:
	@sh cmake/check-compiler.sh "$(CXX)"
ifneq ($(BUILT_WITH),$(SETTINGS))
	@[ ! -d "$(BUILD)" ] || echo "make: CXX, CXXFLAGS or LDFLAGS changed: $(BUILD) is built anew"
	rm -rf "$(BUILD)"
endif
	CXX="$(CXX)" cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DTARVELIN_POPCNT=ON \
	  -DTARVELIN_PGO=ON -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DTARVELIN_TESTS=OFF
	printf '%s\n' '$(subst ','\'',$(SETTINGS))' >"$(BUILD)/make-settings"
	cmake --build "$(BUILD)" --parallel $(JOBS)
	cp "$(BUILD)/tarvelin" "$(EXE)"

clean:
	rm -rf "$(BUILD)"
