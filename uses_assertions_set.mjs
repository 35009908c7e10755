console.log((await import("data:application/json,2")).default);
