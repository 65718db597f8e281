#!/bin/sh
# A window program that ends before it says anything.
exit 1
