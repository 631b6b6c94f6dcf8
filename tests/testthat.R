library(testthat)
library(moxdom)

test_check("moxdom")
