# cpack reads this before each of its installs into a staging folder, in its own process:
# the install's record step sees the mark and leaves the user's records alone.
set(ENV{MELOVA_CPACK_STAGING} 1)
