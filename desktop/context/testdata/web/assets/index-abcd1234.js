console.log("hello from the test bundle");
