# Shorthands for build.sh, for machines that have make.
.PHONY: all build run test clean

all: build

build:
	sh build.sh build

run:
	sh build.sh run

test:
	sh build.sh test

clean:
	rm -rf build
