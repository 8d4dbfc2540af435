#!/bin/sh
# xvfb-run on an X server number of this run's own: "-a" alone starts looking at 99, and two
# runs that look at the same moment take the same number. Starting from a number drawn from the
# process id, "-a" finds a free one without meeting a parallel run.
exec xvfb-run -a -n $(( $$ % 20000 + 1000 )) "$@"
