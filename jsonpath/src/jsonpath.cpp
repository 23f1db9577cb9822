// The RFC 9535 evaluator lands here.
