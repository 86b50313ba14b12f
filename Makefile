# The release build for testers' machines (OpenBench workers and the like):
#   make -j [EXE=<path>] [CXX=<g++, clang++ or c++, with a wrapper or flags if wanted>]
# builds what the release preset builds (population count, profile-guided and link-time
# optimisation, the profile trained on the bench) through CMake, without the tests, and writes
# the program to EXE (./tarvelin by default).
EXE ?= tarvelin
ifeq ($(origin CXX),default)
CXX := g++
endif
# One folder per compiler command: "ccache g++" builds in build/make-ccache_g++.
space := $(subst ,, )
BUILD := build/make-$(subst $(space),_,$(notdir $(strip $(CXX))))
JOBS := $(shell nproc 2>/dev/null || echo 2)

.PHONY: all clean
all:
	@sh cmake/check-compiler.sh "$(CXX)"
	CXX="$(CXX)" cmake -S . -B "$(BUILD)" -DCMAKE_BUILD_TYPE=Release -DTARVELIN_POPCNT=ON \
	  -DTARVELIN_PGO=ON -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON -DTARVELIN_TESTS=OFF
	cmake --build "$(BUILD)" --parallel $(JOBS)
	cp "$(BUILD)/tarvelin" "$(EXE)"

clean:
	rm -rf "$(BUILD)"
