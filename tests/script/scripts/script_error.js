var o;

o.missing();
