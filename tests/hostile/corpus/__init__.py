# SPDX-License-Identifier: GPL-2.0-or-later
"""The parts of make_hostile_corpus.py: container walkers (containers), the
header fields that lie (lies), the damage done to whole files (damage) and
the files that are not damaged media (non_media)."""
